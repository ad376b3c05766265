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
        if (g->target < blockEnd && !g->released) {
            size_t waiting = 0, ready = 0;
            for (Stream *s : g->members) {
                if (s) {
                    ++waiting;
                    ready += memberReady(*s, nowNs) ? 1 : 0;
                }
            }
            // The hold runs from the last member that came ready: a large
            // start on a busy machine, whose members come ready one after
            // another, waits as long as they keep coming, and begins
            // together; only a member that makes no progress is left.
            if (ready > g->readyCount) {
                g->readyCount = ready;
                g->holdUntil = std::max(g->holdUntil, blockStart + holdFrames_);
            }
            if (ready == waiting) {
                const int64_t frame = std::max(g->target, blockStart);
                for (Stream *&s : g->members) {
                    if (s)
                        beginPlay(s, frame);
                    s = nullptr;
                }
            } else if (blockStart >= g->holdUntil) {
                g->released = true;
            }
        }
        if (g->released) {
            // The ready go now; the rest join later at their place on the
            // group's clock, having dropped what they would have played.
            for (Stream *&s : g->members) {
                if (s && memberReady(*s, nowNs)) {
                    if (g->began < 0)
                        g->began = blockStart;
                    beginPlay(s, g->began);
                    s->behind = blockStart - g->began;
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
        // What it owes the clock goes first, unheard.
        const size_t dropped = s->behind > 0 ? s->ring.skip(size_t(std::min<int64_t>(s->behind, int64_t(s->ring.readable())))) : 0;
        s->behind -= int64_t(dropped);
        const size_t got = s->behind > 0 ? 0 : mixVoice(*s, out + offset * 2, want);
        s->playedFrames.store(s->playedFrames.load(std::memory_order_relaxed) + int64_t(dropped + got),
                              std::memory_order_relaxed);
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
            // What it could not play in time is dropped, not played late:
            // voices started together are together again once it catches up.
            s->behind += int64_t(want - got);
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
