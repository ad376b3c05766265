#include "audio/Mixer.h"

#include "audio/ThreadRole.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace audio {

namespace {
// Sleeping workers are woken once some noted ring would run dry within this
// many frames (three blocks of 1 024, about 70 ms at 44.1 kHz), so that a
// few voices are topped up in one turn, each by most of its ring, rather than
// one small fill per wake-up. A ring that ran dry is noted with its deadline
// at hand and wakes them at once.
constexpr int64_t kWakeLeadFrames = 3 * kChunkFrames;
// How long a ring that ran dry is kept further ahead after its last underrun:
// after a burst of load had every voice run dry, keeping them all that close
// for good would cost the workers half again as many turns, and that extra
// work could keep them behind.
constexpr double kKeepAheadSeconds = 2.0;
// How many voices at most are kept further ahead at once: this many, or one
// in kKeepAheadShare of those playing where that is more. When more run dry
// together the workers are behind everyone, and keeping them all close only
// adds work (bench_realtime_voices shows it at a couple of thousand voices).
constexpr size_t kKeepAheadFloor = 8;
constexpr size_t kKeepAheadShare = 16;
// As many frames as the mix asks for ahead of what it adds (FrameRing.cpp).
constexpr size_t kPrefetchFrames = 64;
// A change of level, a mute and a stop go over this long: a step in the
// waveform is heard as a click, a ramp of a few milliseconds is not.
constexpr double kRampSeconds = 0.005;
// Nothing sounding for this long makes the output idle: longer than the
// audio a sound server holds of ours (three blocks, 70 ms with blocks of
// 1 024), so that all it holds is silence when its stream is stopped and
// its buffer dropped.
constexpr double kIdleAfterSeconds = 0.25;

double steadySeconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A playing ring is noted for a refill below this, unless kept further ahead.
size_t usualRefillMark(const Stream &s) { return s.ring.capacity() * 3 / 4; }
} // namespace

Mixer::Mixer(int sampleRate, size_t readyFrames, double groupHoldSeconds)
    : rate_(sampleRate),
      rampFrames_(std::max<int64_t>(1, std::llround(sampleRate * kRampSeconds))),
      readyFrames_(readyFrames),
      holdFrames_(int64_t(groupHoldSeconds * sampleRate)),
      commands_(1 << 16),
      retired_(1 << 16),
      limiter_(sampleRate)
{
}

Mixer::~Mixer() { discardInFlight(); }

void Mixer::discardInFlight()
{
    Command c;
    while (commands_.pop(c)) {
        if (c.kind == Command::Start)
            delete c.group;
    }
    Retired r;
    while (retired_.pop(r))
        delete r.group;
    while (groups_) {
        StartGroup *g = groups_;
        groups_ = g->next;
        delete g;
    }
    // Streams are owned by the control side's shared pointers.
    active_ = nullptr;
}

int64_t Mixer::frameForTime(double t) const
{
    for (;;) {
        const uint64_t seq = clockSeq_.load(std::memory_order_acquire);
        if (seq & 1)
            continue;
        const bool valid = clockValid_.load(std::memory_order_relaxed);
        const double f0 = clockFrame_.load(std::memory_order_relaxed);
        const double t0 = clockTime_.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (clockSeq_.load(std::memory_order_relaxed) != seq)
            continue;
        if (!valid)
            return -1;
        return int64_t(std::llround(f0 + (t - t0) * rate_));
    }
}

void Mixer::noteClock(double time, int64_t frame)
{
    // Sound servers ask for audio in bursts: the callback's lead over the
    // wall clock swings by tens of milliseconds. Its peak, reached each time
    // the device buffer is full, is steady, so the mapping follows the peak:
    // up at once, down slowly enough to track a device clock that runs a
    // little slow. A much lower lead means the device stalled: start afresh.
    const double lead = double(frame) - time * rate_;
    constexpr double kDroopPerCallback = 0.2; // frames
    if (!clockValid_.load(std::memory_order_relaxed) || lead < clockLead_ - 0.25 * rate_ || lead > clockLead_)
        clockLead_ = lead;
    else
        clockLead_ -= kDroopPerCallback;
    const uint64_t seq = clockSeq_.load(std::memory_order_relaxed);
    clockSeq_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    clockFrame_.store(clockLead_ + time * rate_, std::memory_order_relaxed);
    clockTime_.store(time, std::memory_order_relaxed);
    clockValid_.store(true, std::memory_order_relaxed);
    clockSeq_.store(seq + 2, std::memory_order_release);
}

int64_t Mixer::frameNow() const
{
    const int64_t rendered = rendered_.load(std::memory_order_acquire);
    if (!idle_.load(std::memory_order_acquire))
        return rendered;
    return std::max(rendered, frameForTime(steadySeconds()));
}

void Mixer::resumeAfterIdle(double now)
{
    // The clock went on while nothing was asked of us: so do the frames, or
    // a start placed some seconds after an earlier one would come that much
    // later.
    const int64_t at = frameForTime(now);
    if (at > rendered_.load(std::memory_order_relaxed))
        rendered_.store(at, std::memory_order_release);
    idle_.store(false, std::memory_order_seq_cst);
}

void Mixer::noteQuiet(int frames)
{
    if (playingVoices_ != 0 || groups_) {
        quietFrames_ = 0;
        // Idle since an earlier chunk of this render, and then a start came.
        if (idle_.load(std::memory_order_relaxed))
            idle_.store(false, std::memory_order_seq_cst);
        return;
    }
    quietFrames_ += frames;
    if (idle_.load(std::memory_order_relaxed) || quietFrames_ < int64_t(kIdleAfterSeconds * rate_))
        return;
    // Either a command posted from now on sees idle(), and its poster wakes
    // the output, or it is seen here (post() fences the same way).
    idle_.store(true, std::memory_order_seq_cst);
    if (!commands_.empty())
        idle_.store(false, std::memory_order_seq_cst);
}

void Mixer::render(float *out, int frames, double now)
{
    checkRole(Role::Output);
    if (idle_.load(std::memory_order_relaxed))
        resumeAfterIdle(now);
    noteClock(now, rendered_.load(std::memory_order_relaxed));
    const int64_t nowNs = int64_t(now * 1e9);
    while (frames > 0) {
        const int n = std::min(frames, kChunkFrames);
        takeCommands();
        startGroups(rendered_.load(std::memory_order_relaxed), n, nowNs);
        mix(out, n, nowNs, true);
        noteQuiet(n);
        out += size_t(n) * 2;
        frames -= n;
    }
}

void Mixer::renderOffline(float *out, int frames, DecodeWait &wait)
{
    checkRole(Role::Output);
    while (frames > 0) {
        const int n = std::min(frames, kChunkFrames);
        takeCommands();
        const int64_t blockStart = rendered_.load(std::memory_order_relaxed);
        // Every member of a group that is due is waited for, so the whole
        // group begins together and on its frame.
        for (StartGroup *g = groups_; g; g = g->next) {
            if (g->target < blockStart + n) {
                for (Stream *s : g->members) {
                    if (s)
                        wait.waitFor(*s, readyFrames_, Parked);
                }
            }
        }
        const auto steadyNs = [] {
            using namespace std::chrono;
            return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
        };
        startGroups(blockStart, n, steadyNs());
        for (Stream *s = active_; s; s = s->next) {
            const int64_t offset = std::max<int64_t>(0, s->startFrame - blockStart);
            if (s->playing && offset < n)
                wait.waitFor(*s, size_t(n - offset), Ended);
        }
        mix(out, n, steadyNs(), false);
        out += size_t(n) * 2;
        frames -= n;
    }
}

void Mixer::takeCommands()
{
    Command c;
    // Each command retires at most one thing; never take one that could not.
    while (retired_.freeSpace() > 1 && commands_.pop(c)) {
        switch (c.kind) {
        case Command::Add: {
            Stream *s = c.stream;
            s->next = active_;
            s->prev = nullptr;
            if (active_)
                active_->prev = s;
            active_ = s;
            s->linked = true;
            s->refillBelow = usualRefillMark(*s);
            break;
        }
        case Command::Remove: {
            Stream *s = c.stream;
            // What plays ramps down first; the mix hands it back after.
            if (s->playing && !s->group && c.fadeFrames > 0) {
                s->leaving = true;
                s->rampTo = 0.0f;
                s->rampLeft = c.fadeFrames;
                s->rampStep = -s->applied / float(c.fadeFrames);
                break;
            }
            unlink(s);
            break;
        }
        case Command::Start: {
            StartGroup *g = c.group;
            for (size_t i = 0; i < g->members.size(); ++i) {
                g->members[i]->group = g;
                g->members[i]->groupIndex = i;
            }
            // Appended, so groups start in the order they were issued.
            g->next = nullptr;
            StartGroup **tail = &groups_;
            while (*tail)
                tail = &(*tail)->next;
            *tail = g;
            break;
        }
        }
    }
}

void Mixer::unlink(Stream *s)
{
    if (s->group) {
        s->group->members[s->groupIndex] = nullptr;
        s->group = nullptr;
    }
    if (s->prev)
        s->prev->next = s->next;
    else
        active_ = s->next;
    if (s->next)
        s->next->prev = s->prev;
    s->linked = false;
    s->playing = false;
    // A stream left to fade out was still being decoded.
    s->retired.store(true, std::memory_order_release);
    retired_.push({s, nullptr});
}

bool Mixer::memberReady(const Stream &s, int64_t nowNs) const
{
    if (s.status.load(std::memory_order_acquire) >= Parked || s.ring.readable() >= readyFrames_)
        return true;
    return s.over(nowNs);
}

void Mixer::beginPlay(Stream *s, int64_t frame)
{
    s->group = nullptr;
    s->playing = true;
    s->startFrame = frame;
    s->startedAt.store(frame, std::memory_order_release);
    // Full gain on the first frame, so an attack keeps its edge, unless a
    // fade-in was asked for.
    const float gain = s->gain.load(std::memory_order_relaxed);
    const int fadeIn = s->fadeInFrames.load(std::memory_order_relaxed);
    s->rampTo = gain;
    s->applied = fadeIn > 0 ? 0.0f : gain;
    s->rampLeft = fadeIn > 0 ? fadeIn : 0;
    s->rampStep = fadeIn > 0 ? gain / float(fadeIn) : 0.0f;
    started_.fetch_add(1, std::memory_order_relaxed);
}

void Mixer::startGroups(int64_t blockStart, int frames, int64_t nowNs)
{
    const int64_t blockEnd = blockStart + frames;
    StartGroup **link = &groups_;
    while (StartGroup *g = *link) {
        if (!g->arrived) {
            g->arrived = true;
            g->holdUntil = std::max(g->target, blockStart) + holdFrames_;
        }
        if (g->target < blockEnd) {
            bool allReady = true;
            for (Stream *s : g->members) {
                if (s && !memberReady(*s, nowNs))
                    allReady = false;
            }
            if (!allReady && blockStart >= g->holdUntil)
                g->released = true;
            const int64_t frame = std::max(g->target, blockStart);
            for (Stream *&s : g->members) {
                if (s && (allReady || (g->released && memberReady(*s, nowNs)))) {
                    beginPlay(s, g->released ? blockStart : frame);
                    s = nullptr;
                }
            }
        }
        const bool done = std::all_of(g->members.begin(), g->members.end(), [](Stream *s) { return !s; });
        // Once handed back, the group is control's to free at any moment:
        // unlinked before that.
        StartGroup *const next = g->next;
        if (done && retired_.push({nullptr, g})) {
            *link = next;
            continue;
        }
        link = &g->next;
    }
}

void Mixer::mix(float *out, int frames, int64_t nowNs, bool wakeWorkers)
{
    const int64_t blockStart = rendered_.load(std::memory_order_relaxed);
    std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    const size_t keepAheadLimit = std::max(kKeepAheadFloor, playingVoices_ / kKeepAheadShare);
    size_t keptOrAdmitted = keptAheadVoices_; // last block's, and those added in this one
    size_t playing = 0, keptAhead = 0;
    for (Stream *s = active_, *next; s; s = next) {
        next = s->next;
        if (!s->playing) {
            // It ended while fading out.
            if (s->leaving && retired_.freeSpace() > 1)
                unlink(s);
            continue;
        }
        ++playing;
        // The start of the next ring's frames is on its way from memory
        // while this one mixes; the mix itself asks ahead for the rest.
        if (s->next && s->next->playing)
            s->next->ring.prefetch(kPrefetchFrames);
        const int64_t offset = std::max<int64_t>(0, s->startFrame - blockStart);
        if (offset >= frames)
            continue;
        const size_t want = size_t(frames - offset);
        const bool ended = s->over(nowNs);
        const size_t got = mixVoice(*s, out + offset * 2, want);
        s->playedFrames.store(s->playedFrames.load(std::memory_order_relaxed) + int64_t(got), std::memory_order_relaxed);
        // Faded out, or nothing more to fade: handed back, unless the way
        // back is full (then it goes on silent and leaves next block).
        if (s->leaving && (s->rampLeft == 0 || got < want) && retired_.freeSpace() > 1) {
            unlink(s);
            continue;
        }
        if (got < want) {
            if (ended && s->ring.readable() == 0) {
                s->playing = false;
                s->finished.store(true, std::memory_order_release);
                continue;
            }
            underruns_.fetch_add(1, std::memory_order_relaxed);
            s->underruns.store(s->underruns.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
            // Its worker is waiting on the storage, not on the processor.
            if (s->readDue.load(std::memory_order_relaxed) != 0)
                s->starvedByReadAt.store(blockStart, std::memory_order_relaxed);
            // It ran dry: for a while it is refilled after every chunk it
            // plays, so that a file slow to read or to decode keeps a margin.
            // Not when many run dry together: then the workers are behind
            // every voice (more than the machine decodes, or a burst of
            // load), and twice as many turns, each paying for a decoder gone
            // cold, would only keep them further behind.
            if (s->keptAheadUntil != 0 || keptOrAdmitted < keepAheadLimit) {
                if (s->keptAheadUntil == 0)
                    ++keptOrAdmitted;
                s->refillBelow = std::max(s->refillBelow, s->ring.capacity() - size_t(kChunkFrames));
                s->keptAheadUntil = blockStart + int64_t(kKeepAheadSeconds * rate_);
            }
        } else if (s->keptAheadUntil != 0 && blockStart >= s->keptAheadUntil) {
            // Not for good: when the workers fell behind all voices at once
            // (a burst of load), every voice would otherwise go on costing
            // a worker's turn per chunk played, half again as many turns in
            // all, and the extra work alone could keep them behind.
            s->refillBelow = usualRefillMark(*s);
            s->keptAheadUntil = 0;
        }
        if (s->keptAheadUntil != 0)
            ++keptAhead;
        if (!ended)
            askForRefill(*s, blockStart + frames);
    }
    playingVoices_ = playing;
    keptAheadVoices_ = keptAhead;
    limiter_.process(out, frames);
    applyMaster(out, frames);
    rendered_.store(blockStart + frames, std::memory_order_release);
    if (refills_ && wakeWorkers)
        refills_->wakeForNotes(blockStart + frames, kWakeLeadFrames);
}

size_t Mixer::mixVoice(Stream &s, float *out, size_t want)
{
    const float target = s.leaving ? 0.0f : s.gain.load(std::memory_order_relaxed);
    if (target != s.rampTo) {
        // A new level: from wherever the gain is now.
        s.rampTo = target;
        s.rampLeft = rampFrames_;
        s.rampStep = (target - s.applied) / float(rampFrames_);
    }
    size_t got = 0;
    if (s.rampLeft > 0) {
        const size_t n = size_t(std::min<int64_t>(int64_t(want), s.rampLeft));
        got = s.ring.mixRamped(out, n, s.rampTo, s.rampStep, size_t(s.rampLeft));
        s.rampLeft -= int64_t(got);
        // From the end of the ramp, so that no rounding piles up on the way.
        s.applied = s.rampLeft > 0 ? s.rampTo - s.rampStep * float(s.rampLeft) : s.rampTo;
        if (got < n)
            return got;
    }
    if (got == want)
        return got;
    // Silent, but it keeps its place in the file.
    if (s.applied == 0.0f)
        return got + s.ring.skip(want - got);
    return got + s.ring.mixInto(out + got * 2, want - got, s.applied);
}

void Mixer::applyMaster(float *out, int frames)
{
    const float target = master_.load(std::memory_order_relaxed);
    if (target != masterTo_) {
        masterTo_ = target;
        masterLeft_ = rampFrames_;
        masterStep_ = (target - masterApplied_) / float(rampFrames_);
    }
    int i = 0;
    for (; i < frames && masterLeft_ > 0; ++i) {
        --masterLeft_;
        masterApplied_ = masterLeft_ > 0 ? masterTo_ - masterStep_ * float(masterLeft_) : masterTo_;
        out[2 * i] *= masterApplied_;
        out[2 * i + 1] *= masterApplied_;
    }
    if (masterApplied_ == 1.0f)
        return;
    for (i *= 2; i < 2 * frames; ++i)
        out[i] *= masterApplied_;
}

void Mixer::askForRefill(Stream &s, int64_t blockEnd)
{
    const size_t left = s.ring.readable();
    if (!refills_ || left >= s.refillBelow)
        return;
    // Every playing ring drains at the output's rate, so the frame on which
    // it runs dry orders them for good: the emptiest first. A ring kept
    // further ahead is due at once, even where the workers let the others
    // drain further first.
    const size_t due = s.keptAheadUntil != 0 ? std::min(left, dueWithin(s.ring)) : left;
    refills_->note(s, blockEnd + int64_t(due));
}

} // namespace audio
