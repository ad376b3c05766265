#include "audio/Engine.h"

#include "audio/Decoder.h"

extern "C" {
#include <libavutil/log.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

namespace audio {

namespace {

// Mixing works in chunks this size, so a render of any length needs only
// fixed scratch space and a voice's ring never has to hold more than one chunk.
constexpr int kChunkFrames = 1024;

// Parked: the file's end was reached while decoding ahead, before any play.
// Whether it loops is only known at the play (the loop mode is set right
// before it), so the decoder waits there with the file open.
enum StreamStatus : int { Opening = 0, Decoding = 1, Parked = 2, Ended = 3, Failed = 4 };

// Every voice keeps its file open while it decodes ahead; a thousand voices
// would pass the usual soft limit of 1024 descriptors.
void raiseOpenFileLimit()
{
#if defined(__unix__) || defined(__APPLE__)
    rlimit lim{};
    if (getrlimit(RLIMIT_NOFILE, &lim) == 0 && lim.rlim_cur < lim.rlim_max) {
        lim.rlim_cur = lim.rlim_max;
        setrlimit(RLIMIT_NOFILE, &lim);
    }
#endif
}

} // namespace

struct Stream {
    Stream(std::string p, size_t ringFrames, bool loopFlag, float gainValue)
        : path(std::move(p)), ring(ringFrames), loop(loopFlag), gain(gainValue)
    {
    }

    const std::string path;
    FrameRing ring;
    std::atomic<bool> loop;
    std::atomic<float> gain;
    std::atomic<bool> retired{false};   // control: no more decoding
    std::atomic<bool> playIssued{false}; // control: a play has been sent
    std::atomic<int> status{Opening};   // worker: how far decoding got
    std::atomic<int64_t> startedAt{-1}; // output: the frame its play began
    std::atomic<bool> finished{false};  // output: played to its end

    // Worker only (guarded by busy).
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    std::unique_ptr<Decoder> decoder;
    uint64_t framesThisPass = 0;

    // Output thread only.
    Stream *prev = nullptr;
    Stream *next = nullptr;
    bool linked = false;
    bool playing = false;
    int64_t startFrame = 0;
    StartGroup *group = nullptr;
    size_t groupIndex = 0;

    // Control only.
    bool committed = false;
};

struct StartGroup {
    int64_t target = -1;
    std::vector<Stream *> members; // sized by control; the output thread clears entries
    bool arrived = false;
    int64_t holdUntil = 0;
    bool released = false;
    StartGroup *next = nullptr;
};

double Engine::now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Engine::Engine(const EngineOptions &options)
    : options_(options),
      commands_(1 << 16),
      retired_(1 << 16),
      limiter_(options.sampleRate)
{
    raiseOpenFileLimit();
    // Damaged files are expected here and end up silent; FFmpeg's complaints
    // about each broken packet would only flood the terminal.
    av_log_set_level(AV_LOG_FATAL);
    FrameRing probe(size_t(std::max(options_.ringFrames, kChunkFrames * 2)));
    options_.ringFrames = int(probe.capacity());
    readyFrames_ = std::min<size_t>(size_t(options_.ringFrames) / 2, 8192);
    int workers = options_.workers;
    if (workers <= 0)
        workers = int(std::max(1u, std::thread::hardware_concurrency()));
    workerCount_ = size_t(workers);
    workers_.reserve(workerCount_);
    for (int i = 0; i < workers; ++i)
        workers_.emplace_back([this, i] { workerLoop(i); });
}

Engine::~Engine()
{
    {
        std::lock_guard<std::mutex> lock(registryMutex_);
        stopping_ = true;
    }
    workCv_.notify_all();
    for (auto &t : workers_)
        t.join();
    // The output has stopped; everything left in flight is ours to free.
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
    registry_.clear();
}

// ---------------------------------------------------------------- control

Engine::VoiceRecord &Engine::record(VoiceId voice) { return voices_.at(size_t(voice)); }

const Engine::VoiceRecord *Engine::findRecord(VoiceId voice) const
{
    if (voice < 0 || size_t(voice) >= voices_.size() || !voices_[size_t(voice)].alive)
        return nullptr;
    return &voices_[size_t(voice)];
}

VoiceId Engine::createVoice()
{
    collectGarbage();
    VoiceId id;
    if (!freeVoices_.empty()) {
        id = freeVoices_.back();
        freeVoices_.pop_back();
    } else {
        id = VoiceId(voices_.size());
        voices_.emplace_back();
    }
    voices_[size_t(id)] = VoiceRecord{};
    voices_[size_t(id)].alive = true;
    return id;
}

void Engine::destroyVoice(VoiceId voice)
{
    if (!findRecord(voice))
        return;
    VoiceRecord &rec = record(voice);
    retireStream(rec);
    rec = VoiceRecord{};
    freeVoices_.push_back(voice);
    collectGarbage();
}

void Engine::send(const Command &command)
{
    // The queue only fills when the output has stalled for a long time;
    // control may wait, the output never does.
    while (!commands_.push(command)) {
        collectGarbage();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Engine::attachNewStream(VoiceRecord &rec)
{
    auto s = std::make_shared<Stream>(rec.path, size_t(options_.ringFrames), rec.loop, rec.gain);
    rec.stream = s;
    {
        std::lock_guard<std::mutex> lock(registryMutex_);
        registry_.push_back(s);
        ++registryVersion_;
    }
    send({Command::Add, s.get(), nullptr});
    workCv_.notify_one();
}

void Engine::retireStream(VoiceRecord &rec)
{
    if (!rec.stream)
        return;
    rec.stream->retired.store(true, std::memory_order_release);
    send({Command::Remove, rec.stream.get(), nullptr});
    rec.stream.reset(); // the registry keeps it until the output lets go
}

void Engine::open(VoiceId voice, const std::string &path)
{
    if (!findRecord(voice))
        return;
    collectGarbage();
    VoiceRecord &rec = record(voice);
    retireStream(rec);
    rec.path = path;
    if (!path.empty())
        attachNewStream(rec);
}

void Engine::setLoop(VoiceId voice, bool loop)
{
    if (!findRecord(voice))
        return;
    VoiceRecord &rec = record(voice);
    rec.loop = loop;
    if (rec.stream)
        rec.stream->loop.store(loop, std::memory_order_release);
}

void Engine::setGain(VoiceId voice, float gain)
{
    if (!findRecord(voice))
        return;
    VoiceRecord &rec = record(voice);
    rec.gain = gain;
    if (rec.stream)
        rec.stream->gain.store(gain, std::memory_order_relaxed);
}

void Engine::stop(VoiceId voice)
{
    if (!findRecord(voice))
        return;
    collectGarbage();
    VoiceRecord &rec = record(voice);
    // A stream that was never started is still at its top: keep it and its
    // decoded audio. Otherwise open the file afresh, decoding ahead again.
    if (rec.stream && rec.stream->committed) {
        retireStream(rec);
        attachNewStream(rec);
    }
}

void Engine::start(const std::vector<VoiceId> &voices, double issuedAt)
{
    startGroup(voices, frameForTime(issuedAt + options_.schedulingLatency));
}

void Engine::startAtFrame(const std::vector<VoiceId> &voices, int64_t frame)
{
    startGroup(voices, frame);
}

void Engine::startGroup(const std::vector<VoiceId> &voices, int64_t frame)
{
    collectGarbage();
    auto *group = new StartGroup;
    group->target = frame;
    for (VoiceId v : voices) {
        if (!findRecord(v))
            continue;
        VoiceRecord &rec = record(v);
        if (!rec.stream)
            continue;
        if (rec.stream->committed) {
            if (!rec.stream->finished.load(std::memory_order_acquire))
                continue; // already playing: a play changes nothing
            retireStream(rec);
            attachNewStream(rec);
        }
        if (std::find(group->members.begin(), group->members.end(), rec.stream.get()) != group->members.end())
            continue;
        rec.stream->committed = true;
        rec.stream->playIssued.store(true, std::memory_order_release);
        workCv_.notify_one();
        group->members.push_back(rec.stream.get());
    }
    if (group->members.empty()) {
        delete group;
        return;
    }
    send({Command::Start, nullptr, group});
}

int64_t Engine::startedAt(VoiceId voice) const
{
    const VoiceRecord *rec = findRecord(voice);
    if (!rec || !rec->stream)
        return -1;
    return rec->stream->startedAt.load(std::memory_order_acquire);
}

bool Engine::isPlaying(VoiceId voice) const
{
    const VoiceRecord *rec = findRecord(voice);
    return rec && rec->stream && rec->stream->committed && !rec->stream->finished.load(std::memory_order_acquire);
}

void Engine::collectGarbage()
{
    Retired r;
    std::vector<Stream *> gone;
    while (retired_.pop(r)) {
        if (r.stream)
            gone.push_back(r.stream);
        delete r.group;
    }
    if (gone.empty())
        return;
    std::vector<std::shared_ptr<Stream>> dropped; // freed outside the lock
    {
        std::lock_guard<std::mutex> lock(registryMutex_);
        std::sort(gone.begin(), gone.end());
        for (size_t i = 0; i < registry_.size();) {
            if (std::binary_search(gone.begin(), gone.end(), registry_[i].get())) {
                dropped.push_back(std::move(registry_[i]));
                registry_[i] = std::move(registry_.back());
                registry_.pop_back();
            } else {
                ++i;
            }
        }
        ++registryVersion_;
    }
}

EngineStats Engine::stats() const
{
    EngineStats s;
    s.underruns = underruns_.load(std::memory_order_relaxed);
    s.framesRendered = uint64_t(rendered_.load(std::memory_order_relaxed));
    s.voicesStarted = started_.load(std::memory_order_relaxed);
    return s;
}

int64_t Engine::frameForTime(double t) const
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
        return int64_t(std::llround(f0 + (t - t0) * options_.sampleRate));
    }
}

// ---------------------------------------------------------------- output

void Engine::noteClock(double time, int64_t frame)
{
    // Sound servers ask for audio in bursts: the callback's lead over the
    // wall clock swings by tens of milliseconds. Its peak, reached each time
    // the device buffer is full, is steady, so the mapping follows the peak:
    // up at once, down slowly enough to track a device clock that runs a
    // little slow. A much lower lead means the device stalled: start afresh.
    const double rate = options_.sampleRate;
    const double lead = double(frame) - time * rate;
    constexpr double kDroopPerCallback = 0.2; // frames
    if (!clockValid_.load(std::memory_order_relaxed) || lead < clockLead_ - 0.25 * rate || lead > clockLead_)
        clockLead_ = lead;
    else
        clockLead_ -= kDroopPerCallback;
    const uint64_t seq = clockSeq_.load(std::memory_order_relaxed);
    clockSeq_.store(seq + 1, std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_release);
    clockFrame_.store(clockLead_ + time * rate, std::memory_order_relaxed);
    clockTime_.store(time, std::memory_order_relaxed);
    clockValid_.store(true, std::memory_order_relaxed);
    clockSeq_.store(seq + 2, std::memory_order_release);
}

void Engine::render(float *out, int frames)
{
    noteClock(now(), rendered_.load(std::memory_order_relaxed));
    while (frames > 0) {
        const int n = std::min(frames, kChunkFrames);
        renderChunk(out, n, false);
        out += size_t(n) * 2;
        frames -= n;
    }
}

void Engine::renderOffline(float *out, int frames)
{
    while (frames > 0) {
        const int n = std::min(frames, kChunkFrames);
        renderChunk(out, n, true);
        out += size_t(n) * 2;
        frames -= n;
    }
}

void Engine::processCommands()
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
            break;
        }
        case Command::Remove: {
            Stream *s = c.stream;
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
            retired_.push({s, nullptr});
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

bool Engine::memberReady(const Stream *s) const
{
    if (s->status.load(std::memory_order_acquire) >= Parked)
        return true;
    return s->ring.readable() >= readyFrames_;
}

void Engine::waitUntilReady(Stream *s)
{
    while (!memberReady(s)) {
        workCv_.notify_all();
        std::unique_lock<std::mutex> lock(progressMutex_);
        progressCv_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void Engine::waitForDecoders(Stream *s, size_t frames)
{
    for (;;) {
        const bool ended = s->status.load(std::memory_order_acquire) >= Ended;
        if (ended || s->ring.readable() >= frames)
            return;
        workCv_.notify_all();
        std::unique_lock<std::mutex> lock(progressMutex_);
        progressCv_.wait_for(lock, std::chrono::milliseconds(1));
    }
}

void Engine::beginPlay(Stream *s, int64_t frame)
{
    s->group = nullptr;
    s->playing = true;
    s->startFrame = frame;
    s->startedAt.store(frame, std::memory_order_release);
    started_.fetch_add(1, std::memory_order_relaxed);
}

void Engine::startGroups(int64_t blockStart, int frames, bool offline)
{
    const int64_t blockEnd = blockStart + frames;
    const int64_t hold = int64_t(options_.groupHoldSeconds * options_.sampleRate);
    StartGroup **link = &groups_;
    while (StartGroup *g = *link) {
        if (!g->arrived) {
            g->arrived = true;
            g->holdUntil = std::max(g->target, blockStart) + hold;
        }
        const bool due = g->target < blockEnd;
        if (due) {
            bool allReady = true;
            for (Stream *s : g->members) {
                if (!s)
                    continue;
                if (offline)
                    waitUntilReady(s);
                else if (!memberReady(s))
                    allReady = false;
            }
            if (!allReady && blockStart >= g->holdUntil)
                g->released = true;
            const int64_t frame = std::max(g->target, blockStart);
            for (Stream *&s : g->members) {
                if (s && (allReady || (g->released && memberReady(s)))) {
                    beginPlay(s, g->released ? blockStart : frame);
                    s = nullptr;
                }
            }
        }
        const bool done = std::all_of(g->members.begin(), g->members.end(), [](Stream *s) { return !s; });
        if (done && retired_.push({nullptr, g})) {
            *link = g->next;
            continue;
        }
        link = &g->next;
    }
}

void Engine::renderChunk(float *out, int frames, bool offline)
{
    processCommands();
    const int64_t blockStart = rendered_.load(std::memory_order_relaxed);
    startGroups(blockStart, frames, offline);
    std::memset(out, 0, size_t(frames) * 2 * sizeof(float));
    for (Stream *s = active_; s; s = s->next) {
        if (!s->playing)
            continue;
        const int64_t offset = std::max<int64_t>(0, s->startFrame - blockStart);
        if (offset >= frames)
            continue;
        const size_t want = size_t(frames - offset);
        if (offline)
            waitForDecoders(s, want);
        const bool ended = s->status.load(std::memory_order_acquire) >= Ended;
        const size_t got = s->ring.mixInto(out + offset * 2, want, s->gain.load(std::memory_order_relaxed));
        if (got < want) {
            if (ended && s->ring.readable() == 0) {
                s->playing = false;
                s->finished.store(true, std::memory_order_release);
            } else {
                underruns_.fetch_add(1, std::memory_order_relaxed);
            }
        }
    }
    limiter_.process(out, frames);
    rendered_.store(blockStart + frames, std::memory_order_release);
}

// ---------------------------------------------------------------- workers

void Engine::workerLoop(int index)
{
    std::vector<std::shared_ptr<Stream>> snapshot;
    uint64_t seenVersion = ~uint64_t(0);
    const size_t refillBelow = size_t(options_.ringFrames) * 3 / 4;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(registryMutex_);
            if (stopping_)
                return;
            if (seenVersion != registryVersion_) {
                snapshot = registry_;
                seenVersion = registryVersion_;
            }
        }
        bool worked = false;
        bool draining = false; // some stream is being played out of its ring
        const size_t count = snapshot.size();
        // Workers begin at different places so they rarely contend for a stream.
        const size_t first = count ? (count * size_t(index)) / workerCount_ : 0;
        for (size_t k = 0; k < count; ++k) {
            Stream &s = *snapshot[(first + k) % count];
            if (s.retired.load(std::memory_order_acquire))
                continue;
            const int status = s.status.load(std::memory_order_acquire);
            if (status >= Ended)
                continue;
            if (status == Decoding && s.ring.readable() >= refillBelow) {
                draining = true;
                continue;
            }
            if (status == Parked && !s.playIssued.load(std::memory_order_acquire))
                continue;
            if (s.busy.test_and_set(std::memory_order_acquire))
                continue;
            fill(s);
            s.busy.clear(std::memory_order_release);
            worked = true;
        }
        if (worked) {
            progressCv_.notify_all();
            continue;
        }
        std::unique_lock<std::mutex> lock(registryMutex_);
        if (stopping_)
            return;
        // A ring holds far more than a poll interval of sound, so a few
        // milliseconds between looks is plenty while streams play. With
        // nothing to refill, sleep until a new stream or a play wakes us:
        // an idle program should not keep a core busy.
        workCv_.wait_for(lock, draining ? std::chrono::milliseconds(4) : std::chrono::milliseconds(250));
    }
}

void Engine::fill(Stream &s)
{
    // Another worker may have finished this stream between our look at its
    // status and our claim on it.
    if (s.status.load(std::memory_order_acquire) >= Ended)
        return;
    if (s.status.load(std::memory_order_relaxed) == Opening) {
        s.decoder = std::make_unique<Decoder>(options_.sampleRate);
        if (!s.decoder->open(s.path)) {
            s.decoder.reset();
            s.status.store(Failed, std::memory_order_release);
            return;
        }
        s.status.store(Decoding, std::memory_order_release);
    }
    float buffer[kChunkFrames * 2];
    bool atEnd = s.status.load(std::memory_order_relaxed) == Parked;
    while (!s.retired.load(std::memory_order_acquire)) {
        if (atEnd) {
            if (!s.playIssued.load(std::memory_order_acquire)) {
                s.status.store(Parked, std::memory_order_release);
                return;
            }
            // A loop goes on with the first sample; a file that gave nothing
            // at all on this pass would loop forever in silence.
            if (s.loop.load(std::memory_order_acquire) && s.framesThisPass > 0 && s.decoder->rewind()) {
                s.framesThisPass = 0;
                atEnd = false;
                s.status.store(Decoding, std::memory_order_release);
                continue;
            }
            s.decoder.reset(); // let go of the file and the codec now
            s.status.store(Ended, std::memory_order_release);
            return;
        }
        const size_t room = s.ring.writable();
        if (room == 0)
            return;
        const int n = s.decoder->read(buffer, int(std::min<size_t>(room, kChunkFrames)));
        if (n > 0) {
            s.ring.write(buffer, size_t(n));
            s.framesThisPass += uint64_t(n);
            continue;
        }
        atEnd = true;
    }
}

} // namespace audio
