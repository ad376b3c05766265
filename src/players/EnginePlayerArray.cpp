#include "players/EnginePlayerArray.h"

#include "audio/Engine.h"
#include "audio/Heap.h"
#include "audio/Output.h"
#include "platform/Failure.h"
#include "platform/FileNames.h"
#include "platform/Log.h"
#include "players/EngineLog.h"
#include "players/EngineOutputDevices.h"
#include "players/EntryLevel.h"

#include <QCoreApplication>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <utility>

namespace players {

namespace {
void checkRange(int slot)
{
    if (slot < 0 || slot > kMaxSlot)
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Overflow"));
}

PlayState stateOf(audio::VoiceState state)
{
    switch (state) {
    case audio::VoiceState::Waiting: return PlayState::Waiting;
    case audio::VoiceState::Playing: return PlayState::Playing;
    case audio::VoiceState::Looping: return PlayState::Looping;
    case audio::VoiceState::Finished: return PlayState::Finished;
    case audio::VoiceState::Stopped: return PlayState::Stopped;
    }
    return PlayState::None;
}

Silence silenceOf(audio::SilentReason reason)
{
    switch (reason) {
    case audio::SilentReason::None: return Silence::None;
    case audio::SilentReason::FileNotFound: return Silence::FileNotFound;
    case audio::SilentReason::NotAudio: return Silence::NotAudio;
    case audio::SilentReason::CannotDecode: return Silence::CannotDecode;
    case audio::SilentReason::CannotRead: return Silence::CannotRead;
    case audio::SilentReason::TooManyOpenFiles: return Silence::TooManyOpenFiles;
    case audio::SilentReason::TooSlow: return Silence::OpeningTookTooLong;
    }
    return Silence::None;
}

[[noreturn]] void missing(int slot)
{
    throw platform::Failure(QCoreApplication::translate("platform::Failure", "Control array element '%1' doesn't exist").arg(slot));
}
} // namespace

EnginePlayerArray::EnginePlayerArray(std::unique_ptr<audio::Engine> engine, std::unique_ptr<audio::Output> output)
    : engine_(std::move(engine)), output_(std::move(output))
{
    instances_[0].voice = newVoice();
    if (output_)
        devices_ = std::make_unique<EngineOutputDevices>(*output_);
    // The output thread only counts what befalls the device; told here, once
    // a second, while anyone reads the log.
    if (output_ && platform::outputLog().isWarningEnabled()) {
        auto *watch = new QTimer(&timerContext_);
        QObject::connect(watch, &QTimer::timeout, &timerContext_,
                         [this] { reportOutput(*output_, outputLost_, outputBack_); });
        watch->start(1000);
    }
    releaseTimer_.setInterval(10);
    QObject::connect(&releaseTimer_, &QTimer::timeout, &timerContext_, [this] {
        engine_->collectGarbage();
        // A fading voice keeps its file until the fade is over; an output
        // that stalls gives nothing back, and the next control call collects
        // then. So the timer waits for the fade and 3 s more after each file
        // let go.
        const size_t left = engine_->releasing();
        if (left < releasingBefore_)
            releaseTicks_ = 0;
        releasingBefore_ = left;
        if (left != 0 && ++releaseTicks_ < 300 + int(fadeOutSeconds_ * 100))
            return;
        releaseTimer_.stop();
        // The heap keeps what the rings and decoders of a stop freed in case
        // it is asked again, and hands it back only as it is busy again:
        // over many starts and stops that adds up to megabytes held for
        // nothing. Once the workers have freed theirs, the pages go back to
        // the system, but only while nothing plays: handing pages back takes
        // the heap's locks, which the decoders must not wait on then.
        trimTimer_.start();
    });
    trimTimer_.setSingleShot(true);
    trimTimer_.setInterval(250);
    QObject::connect(&trimTimer_, &QTimer::timeout, &timerContext_, [this] {
        if (!anythingPlays())
            audio::releaseFreeMemory();
    });
}

EnginePlayerArray::~EnginePlayerArray()
{
    releaseTimer_.stop();
    trimTimer_.stop();
    // The output calls into the engine until it is closed.
    devices_.reset();
    output_.reset();
    engine_.reset();
}

EnginePlayerArray::Instance &EnginePlayerArray::existing(int slot)
{
    return const_cast<Instance &>(std::as_const(*this).existing(slot));
}

const EnginePlayerArray::Instance &EnginePlayerArray::existing(int slot) const
{
    checkRange(slot);
    auto it = instances_.find(slot);
    if (it == instances_.end())
        missing(slot);
    return it->second;
}

void EnginePlayerArray::load(int slot)
{
    checkRange(slot);
    if (instances_.count(slot))
        throw platform::Failure(QCoreApplication::translate("platform::Failure", "Object already loaded"));
    instances_[slot].voice = newVoice();
}

void EnginePlayerArray::unload(int slot)
{
    Instance &instance = existing(slot);
    if (slot == 0)
        throw platform::Failure(
            QCoreApplication::translate("platform::Failure", "Can't unload control array element '0': it is part of the window's design"));
    removeFromStartGroup(slot);
    if (instance.voice == previousVoice_)
        previousVoice_ = -1; // its number may go to a new voice
    engine_->destroyVoice(instance.voice);
    instances_.erase(slot);
    releaseSoon();
}

bool EnginePlayerArray::exists(int slot) const { return instances_.count(slot) != 0; }

void EnginePlayerArray::open(int slot, const QString &path)
{
    Instance &instance = existing(slot);
    removeFromStartGroup(slot);
    instance.url = path;
    // The path's bytes as the listing found them, also for names that are not UTF-8.
    engine_->open(instance.voice, platform::encodeFileName(path).toStdString());
    releaseSoon();
    // Autostart: the instance plays unless a stop follows before control
    // returns to the event loop.
    if (!path.isEmpty())
        addToStartGroup(slot, startGroup_.empty() ? audio::Engine::now() : startGroupTime_);
}

QString EnginePlayerArray::url(int slot) const { return existing(slot).url; }

void EnginePlayerArray::play(int slot, StartAt at)
{
    existing(slot);
    addToStartGroup(slot, at);
}

void EnginePlayerArray::stop(int slot)
{
    Instance &instance = existing(slot);
    removeFromStartGroup(slot);
    engine_->stop(instance.voice);
    releaseSoon();
}

int EnginePlayerArray::newVoice()
{
    const int voice = engine_->createVoice();
    engine_->setGain(voice, kDesignGain);
    return voice;
}

void EnginePlayerArray::releaseSoon()
{
    if (!output_ || engine_->releasing() == 0)
        return;
    releaseTicks_ = 0;
    releasingBefore_ = engine_->releasing();
    if (!releaseTimer_.isActive())
        releaseTimer_.start();
}

bool EnginePlayerArray::anythingPlays() const
{
    if (!startGroup_.empty())
        return true;
    return std::any_of(instances_.begin(), instances_.end(),
                       [this](const auto &entry) { return engine_->isPlaying(entry.second.voice); });
}

void EnginePlayerArray::setLoop(int slot, bool loop) { engine_->setLoop(existing(slot).voice, loop); }

void EnginePlayerArray::setGain(int slot, float gain) { engine_->setGain(existing(slot).voice, gain); }

void EnginePlayerArray::setVolume(double volume)
{
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0, 1.0) : 1.0;
    // Where the sound server keeps a volume for our stream, the desktop's
    // mixer shows and sets the same value; elsewhere the mix carries it.
    const bool byServer = output_ && output_->setVolume(volume_);
    engine_->setMasterGain(byServer ? 1.0f : float(volume_));
}

void EnginePlayerArray::setVolumeListener(std::function<void(double)> listener)
{
    volumeListener_ = std::move(listener);
    if (!output_)
        return;
    // The server tells the output's thread; the GUI thread hears of it once
    // per turn of its loop, however fast a slider in the mixer moves.
    output_->onVolumeSetElsewhere([this] {
        if (volumeNews_.exchange(true, std::memory_order_acq_rel))
            return;
        QMetaObject::invokeMethod(&timerContext_, [this] { takeVolumeNews(); }, Qt::QueuedConnection);
    });
}

void EnginePlayerArray::takeVolumeNews()
{
    volumeNews_.store(false, std::memory_order_release);
    // The output's volume as it stands now, not as it was when told: a
    // volume the program set since then has already overtaken the news.
    const double now = std::clamp(output_->volume(), 0.0, 1.0);
    if (std::fabs(now - volume_) < 1e-3)
        return;
    volume_ = now;
    if (volumeListener_)
        volumeListener_(volume_);
}

void EnginePlayerArray::setFades(double fadeInSeconds, double fadeOutSeconds)
{
    engine_->setFades(fadeInSeconds, fadeOutSeconds);
    fadeOutSeconds_ = std::isfinite(fadeOutSeconds) ? std::clamp(fadeOutSeconds, 0.0, 3600.0) : 0.0;
}

PlayPosition EnginePlayerArray::position(int slot) const
{
    const auto it = instances_.find(slot);
    if (it == instances_.end() || it->second.url.isEmpty())
        return {};
    const audio::VoiceStatus voice = engine_->status(it->second.voice);
    const double rate = engine_->sampleRate();
    PlayPosition at;
    at.length = double(voice.lengthFrames) / rate;
    if (voice.playedFrames <= 0)
        return at;
    int64_t into = voice.playedFrames;
    at.pass = 1;
    if (voice.lengthFrames > 0) {
        if (voice.state == audio::VoiceState::Looping) {
            at.pass = int(std::min<int64_t>(into / voice.lengthFrames + 1, 1 << 30));
            into %= voice.lengthFrames;
        } else {
            into = std::min(into, voice.lengthFrames);
        }
    }
    at.seconds = double(into) / rate;
    return at;
}

void EnginePlayerArray::shutdown()
{
    startGroup_.clear();
    previousVoice_ = -1;
    for (auto it = instances_.begin(); it != instances_.end();) {
        engine_->destroyVoice(it->second.voice);
        it = it->first == 0 ? std::next(it) : instances_.erase(it);
    }
    // Slot 0 belongs to the window and goes back to its design settings.
    Instance &first = instances_[0];
    first = Instance{};
    first.voice = newVoice();
    releaseSoon();
}

void EnginePlayerArray::addToStartGroup(int slot, StartAt at)
{
    // A play for another moment ends the group pending, also when the wait
    // between them handled no event (its deadline had passed).
    if (!startGroup_.empty() && at.moment != startGroupTime_)
        commitStartGroup();
    if (startGroup_.empty()) {
        startGroupTime_ = at.moment;
        startGroupWaitedFrom_ = at.waitedFrom;
    }
    if (std::find(startGroup_.begin(), startGroup_.end(), slot) == startGroup_.end())
        startGroup_.push_back(slot);
    if (!commitScheduled_) {
        commitScheduled_ = true;
        QTimer::singleShot(0, &timerContext_, [this] { commitStartGroup(); });
    }
}

void EnginePlayerArray::removeFromStartGroup(int slot)
{
    startGroup_.erase(std::remove(startGroup_.begin(), startGroup_.end(), slot), startGroup_.end());
}

void EnginePlayerArray::commitStartGroup()
{
    commitScheduled_ = false;
    trimTimer_.stop();
    if (startGroup_.empty())
        return;
    std::vector<int> voices;
    voices.reserve(startGroup_.size());
    for (int slot : startGroup_)
        voices.push_back(instances_.at(slot).voice);
    startGroup_.clear();
    // Staggering lives in output frames: the wait's length after the frame
    // on which the group before began, not wherever the output clock maps
    // the wait's end, which drifts when the device stalls or the loop wakes
    // late. A group that follows no wait goes by the clock.
    const bool follows =
        previousVoice_ >= 0 && startGroupWaitedFrom_ >= 0 && startGroupWaitedFrom_ == previousTime_;
    const int64_t anchor = follows ? engine_->startedAt(previousVoice_) : -1;
    if (anchor >= 0)
        engine_->startAtFrame(voices,
                              anchor + std::llround((startGroupTime_ - previousTime_) * engine_->sampleRate()));
    else
        engine_->start(voices, startGroupTime_);
    previousVoice_ = voices.front();
    previousTime_ = startGroupTime_;
}

PlayerStatus EnginePlayerArray::status(int slot) const
{
    const auto it = instances_.find(slot);
    if (it == instances_.end() || it->second.url.isEmpty())
        return {};
    const audio::VoiceStatus voice = engine_->status(it->second.voice);
    PlayerStatus status{stateOf(voice.state), silenceOf(voice.silent), voice.readsLate};
    // Its play waits for the handler to return, to go with the rest of its group.
    if (std::find(startGroup_.begin(), startGroup_.end(), slot) != startGroup_.end()) {
        status.state = PlayState::Waiting;
        status.readingSlowly = false;
    }
    // Playing to the silent clock: the program runs on and nobody hears it. A
    // file that would be silent anyway says why first.
    if (status.silence == Silence::None && output_ && !output_->isDevice())
        status.silence = Silence::NoOutputDevice;
    return status;
}

OutputDevices *EnginePlayerArray::outputDevices() { return devices_.get(); }

int64_t EnginePlayerArray::startedAt(int slot) const { return engine_->startedAt(existing(slot).voice); }

QString EnginePlayerArray::outputDescription() const
{
    return output_ ? QString::fromStdString(output_->description()) : QString("none");
}

std::unique_ptr<EnginePlayerArray> createEnginePlayerArray()
{
    routeEngineLog();
    auto engine = std::make_unique<audio::Engine>();
    auto output = audio::openOutput(*engine);
    qCInfo(platform::outputLog).noquote() << QStringLiteral("sound output: %1").arg(QString::fromStdString(output->description()));
    return std::make_unique<EnginePlayerArray>(std::move(engine), std::move(output));
}

} // namespace players
