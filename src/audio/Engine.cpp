#include "audio/Engine.h"

#include "audio/DecoderPool.h"
#include "audio/Log.h"
#include "audio/Mixer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#if defined(__unix__) || defined(__APPLE__)
#include <sys/resource.h>
#endif

namespace audio {

namespace {

// How long a voice that ran dry waiting on its storage is said to read too
// slowly: longer than the gaps between its bursts, and than the players'
// look at it every fifth of a second.
constexpr double kReadsLateShownSeconds = 2.0;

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

double Engine::now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Engine::Engine(const EngineOptions &options) : options_(options)
{
    raiseOpenFileLimit();
    routeFFmpegLog();
    FrameRing probe(size_t(std::max(options_.ringFrames, kChunkFrames * 2)));
    options_.ringFrames = int(probe.capacity());
    const size_t readyFrames = std::min<size_t>(size_t(options_.ringFrames) / 2, 8192);
    mixer_ = std::make_unique<Mixer>(options_.sampleRate, readyFrames, options_.groupHoldSeconds);
    PoolSettings pool;
    pool.outputRate = options_.sampleRate;
    pool.ringFrames = size_t(options_.ringFrames);
    pool.workers = options_.workers;
    pool.spareWorkers = options_.spareWorkers;
    pool.io.openSeconds = options_.openTimeout;
    pool.io.readSeconds = options_.readTimeout;
    pool.io.beforeRead = options_.beforeRead;
    pool.readyFrames = readyFrames;
    pool.clock = mixer_.get();
    pool_ = std::make_unique<DecoderPool>(pool);
    mixer_->setRefills(&pool_->refills());
}

Engine::~Engine()
{
    // The workers first: they hold streams that the output's lists point to.
    // This waits for them only briefly (a worker stuck on stalled storage is
    // left behind). The output has stopped; what is still in flight is ours
    // to free.
    pool_.reset();
    mixer_.reset();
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
    control_.check();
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
    control_.check();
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
    while (!mixer_->post(command)) {
        wakeOutput();
        collectGarbage();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    wakeOutput();
}

void Engine::wakeOutput()
{
    if (wake_ && mixer_->idle())
        wake_();
}

void Engine::setWake(std::function<void()> wake)
{
    wake_ = std::move(wake);
}

bool Engine::idle() const { return mixer_->idle(); }

void Engine::attachNewStream(VoiceRecord &rec)
{
    auto s = std::make_shared<Stream>(rec.path, size_t(options_.ringFrames), rec.loop, rec.gain);
    rec.stream = s;
    pool_->add(s);
    send({Command::Add, s.get(), nullptr});
}

void Engine::retireStream(VoiceRecord &rec)
{
    if (!rec.stream)
        return;
    // One that may be playing fades out, and is decoded on meanwhile: the
    // output says when it is done with it.
    const Stream &s = *rec.stream;
    const bool mayPlay = s.committed && !s.finished.load(std::memory_order_acquire);
    if (!mayPlay)
        rec.stream->retired.store(true, std::memory_order_release);
    send({Command::Remove, rec.stream.get(), nullptr,
          mayPlay ? std::max(fadeOutFrames_, mixer_->rampFrames()) : 0});
    ++releasing_;
    rec.stream.reset(); // the registry keeps it until the output lets go
}

void Engine::open(VoiceId voice, const std::string &path)
{
    control_.check();
    if (!findRecord(voice))
        return;
    collectGarbage();
    VoiceRecord &rec = record(voice);
    retireStream(rec);
    rec.path = path;
    rec.stopped = false;
    if (!path.empty())
        attachNewStream(rec);
}

void Engine::setLoop(VoiceId voice, bool loop)
{
    control_.check();
    if (!findRecord(voice))
        return;
    VoiceRecord &rec = record(voice);
    rec.loop = loop;
    if (rec.stream)
        rec.stream->loop.store(loop, std::memory_order_release);
}

void Engine::setGain(VoiceId voice, float gain)
{
    control_.check();
    if (!findRecord(voice))
        return;
    VoiceRecord &rec = record(voice);
    rec.gain = gain;
    if (rec.stream)
        rec.stream->gain.store(gain, std::memory_order_relaxed);
}

void Engine::setMasterGain(float gain)
{
    control_.check();
    mixer_->setMasterGain(gain);
}

float Engine::masterGain() const { return mixer_->masterGain(); }

int64_t Engine::framesOf(double seconds) const
{
    // An hour at most: a typed length beyond that is a mistake, not a fade,
    // and a fade-in's frames are counted in an int at any rate up to 192 kHz.
    return std::llround(std::clamp(seconds, 0.0, 3600.0) * options_.sampleRate);
}

void Engine::setFades(double fadeInSeconds, double fadeOutSeconds)
{
    control_.check();
    fadeInFrames_ = int(framesOf(fadeInSeconds));
    fadeOutFrames_ = framesOf(fadeOutSeconds);
}

void Engine::stop(VoiceId voice)
{
    control_.check();
    if (!findRecord(voice))
        return;
    collectGarbage();
    VoiceRecord &rec = record(voice);
    rec.stopped = true;
    // A stream that was never started is still at its top: keep it and its
    // decoded audio. A played one lets go of its file now (the user may be
    // about to unmount the medium); the next start opens it afresh. A file
    // that cannot be played keeps its silent stream and reason.
    if (rec.stream && rec.stream->committed && !failedForGood(*rec.stream))
        retireStream(rec);
}

size_t Engine::releasing() const
{
    control_.check();
    return releasing_;
}

bool Engine::failedForGood(const Stream &s)
{
    // Running out of descriptors depends on the other voices, not the file.
    return s.status.load(std::memory_order_acquire) == Failed &&
           s.silent.load(std::memory_order_relaxed) != SilentReason::TooManyOpenFiles;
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
    control_.check();
    collectGarbage();
    auto *group = new StartGroup;
    group->target = frame;
    for (VoiceId v : voices) {
        if (!findRecord(v))
            continue;
        VoiceRecord &rec = record(v);
        if (!rec.stream && !rec.path.empty())
            attachNewStream(rec); // stopped after a play: its file was let go
        if (!rec.stream)
            continue;
        if (rec.stream->committed) {
            if (!rec.stream->finished.load(std::memory_order_acquire))
                continue; // already playing: a play changes nothing
            // A file that failed plays its silence again; it is not opened
            // and decoded again only to fail the same way.
            if (!failedForGood(*rec.stream)) {
                retireStream(rec);
                attachNewStream(rec);
            } else if (std::find(group->members.begin(), group->members.end(), rec.stream.get()) !=
                       group->members.end()) {
                continue; // named twice in this group
            }
        }
        rec.stopped = false;
        // Any other voice named twice was committed the first time and is
        // skipped above.
        rec.stream->committed = true;
        rec.stream->fadeInFrames.store(fadeInFrames_, std::memory_order_relaxed);
        rec.stream->playIssued.store(true, std::memory_order_seq_cst);
        group->members.push_back(rec.stream.get());
    }
    if (group->members.empty()) {
        delete group;
        return;
    }
    pool_->playsIssued(group->members);
    send({Command::Start, nullptr, group});
}

int64_t Engine::startedAt(VoiceId voice) const
{
    control_.check();
    const VoiceRecord *rec = findRecord(voice);
    if (!rec || !rec->stream)
        return -1;
    return rec->stream->startedAt.load(std::memory_order_acquire);
}

VoiceStatus Engine::status(VoiceId voice) const
{
    control_.check();
    VoiceStatus st;
    const VoiceRecord *rec = findRecord(voice);
    if (!rec)
        return st;
    if (rec->stopped)
        st.state = VoiceState::Stopped;
    const Stream *s = rec->stream.get();
    if (!s)
        return st;
    const int status = s->status.load(std::memory_order_acquire); // publishes silent
    st.silent = s->silent.load(std::memory_order_relaxed);
    // A read that overran its deadline may not have come back yet.
    if (st.silent == SilentReason::None && status < Ended && s->over(int64_t(now() * 1e9)))
        st.silent = SilentReason::TooSlow;
    st.underruns = s->underruns.load(std::memory_order_relaxed);
    st.playedFrames = s->playedFrames.load(std::memory_order_relaxed);
    st.lengthFrames = s->lengthFrames.load(std::memory_order_relaxed);
    if (rec->stopped || !s->committed || s->startedAt.load(std::memory_order_acquire) < 0)
        return st;
    if (s->finished.load(std::memory_order_acquire))
        st.state = VoiceState::Finished;
    else
        st.state = s->loop.load(std::memory_order_relaxed) ? VoiceState::Looping : VoiceState::Playing;
    // Slow storage gives bursts of sound between gaps of seconds: it is
    // shown for a while after each gap, not only while one lasts.
    const int64_t starved = s->starvedByReadAt.load(std::memory_order_relaxed);
    st.readsLate = st.state != VoiceState::Finished && starved >= 0 &&
                   mixer_->framesRendered() - starved < int64_t(kReadsLateShownSeconds * options_.sampleRate);
    return st;
}

bool Engine::isPlaying(VoiceId voice) const
{
    control_.check();
    const VoiceRecord *rec = findRecord(voice);
    return rec && rec->stream && rec->stream->committed && !rec->stream->finished.load(std::memory_order_acquire);
}

bool Engine::decodedToEnd(VoiceId voice) const
{
    control_.check();
    const VoiceRecord *rec = findRecord(voice);
    return rec && rec->stream && rec->stream->status.load(std::memory_order_acquire) >= Parked;
}

void Engine::collectGarbage()
{
    control_.check();
    Retired r;
    std::vector<Stream *> gone;
    while (mixer_->takeRetired(r)) {
        if (r.stream)
            gone.push_back(r.stream);
        delete r.group;
    }
    if (gone.empty())
        return;
    releasing_ -= std::min(releasing_, gone.size());
    pool_->drop(gone);
}

EngineStats Engine::stats() const
{
    EngineStats s;
    s.underruns = mixer_->underruns();
    s.framesRendered = uint64_t(mixer_->framesRendered());
    s.voicesStarted = mixer_->voicesStarted();
    return s;
}

int Engine::decoderThreads() const { return pool_->threads(); }

int64_t Engine::framesRendered() const { return mixer_->framesRendered(); }

int64_t Engine::frameForTime(double t) const { return mixer_->frameForTime(t); }

// ---------------------------------------------------------------- output

void Engine::render(float *out, int frames)
{
    OutputTurn turn(renderer_);
    mixer_->render(out, frames, now());
}

void Engine::renderOffline(float *out, int frames)
{
    OutputTurn turn(renderer_);
    mixer_->renderOffline(out, frames, *pool_);
}

} // namespace audio
