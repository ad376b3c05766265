/*
 * Runs audio::renderToFile on a thread of its own. The constructor turns the entries' seconds into
 * frames at the engine's rate, encodes the paths and starts the thread at once. The Job holds
 * everything that thread touches. The GUI side polls the progress counter and sets the cancel flag
 * while the render runs. The outcome is read only after running turns false: the thread clears it
 * with release order, and running() loads it with acquire.
 */
#include "players/MixRender.h"

#include "audio/Engine.h"
#include "audio/MixRender.h"
#include "platform/FileNames.h"

#include <QCoreApplication>

#include <cmath>
#include <cstring>
#include <thread>

namespace players {

// Kept behind a pointer, so the thread's pointer to it stays valid for as long as MixRender owns
// it. running starts true, so a query made before the thread runs reads as running.
struct MixRender::Job {
    audio::RenderJob job;
    audio::RenderProgress progress;
    audio::RenderOutcome outcome;
    std::atomic<bool> running{true};
    QString path;
    std::thread thread;
};

MixRender::MixRender(QList<RenderEntry> entries, double seconds, RenderFormat format, const QString &path,
                     double fadeIn, double fadeOut)
    : job_(std::make_unique<Job>())
{
    audio::RenderJob &job = job_->job;
    job.fadeInSeconds = fadeIn;
    job.fadeOutSeconds = fadeOut;
    job.sampleRate = sampleRate();
    // Rounded to the nearest frame: at a rate of 48000, 90.5 s gives 4344000 frames.
    job.frames = std::llround(seconds * job.sampleRate);
    job.format = format == RenderFormat::Flac ? audio::RenderFormat::Flac : audio::RenderFormat::Wav;
    job.path = platform::encodeFileName(path).toStdString();
    for (const RenderEntry &entry : entries)
        job.voices.push_back({platform::encodeFileName(entry.path).toStdString(), entry.loop, float(entry.gain),
                              std::llround(entry.startSeconds * job.sampleRate)});
    job_->path = path;
    // The thread captures the Job, not this. The destructor joins it before job_ is freed.
    Job *running = job_.get();
    job_->thread = std::thread([running] {
        running->outcome = audio::renderToFile(running->job, running->progress);
        running->running.store(false, std::memory_order_release);
    });
}

MixRender::~MixRender()
{
    // Asking to cancel before joining lets a long render stop early, rather than holding the
    // destructor until the file is complete.
    cancel();
    if (job_->thread.joinable())
        job_->thread.join();
}

double MixRender::fraction() const
{
    const int64_t total = job_->job.frames;
    // A render of zero frames reads as complete.
    return total > 0 ? double(job_->progress.framesDone.load(std::memory_order_relaxed)) / double(total) : 1.0;
}

bool MixRender::running() const { return job_->running.load(std::memory_order_acquire); }

void MixRender::cancel() { job_->progress.cancel.store(true, std::memory_order_relaxed); }

// Checking running() first orders the read of outcome after the thread's write.
bool MixRender::cancelled() const { return !running() && job_->outcome.result == audio::RenderResult::Cancelled; }

QString MixRender::failure() const
{
    if (running())
        return {};
    switch (job_->outcome.result) {
    case audio::RenderResult::Done:
    case audio::RenderResult::Cancelled: return {};
    case audio::RenderResult::TooLong: return QCoreApplication::translate("players::MixRender", "The mix is too long for a file of this kind.");
    case audio::RenderResult::CannotWrite: break;
    }
    // The system's text for the error the render recorded, when it recorded one; otherwise a
    // general reason.
    const QString why = job_->outcome.error != 0 ? QString::fromLocal8Bit(std::strerror(job_->outcome.error))
                                                 : QCoreApplication::translate("players::MixRender", "the file could not be written");
    return QCoreApplication::translate("players::MixRender", "The mix could not be written to %1: %2. Any file there before is unchanged.").arg(job_->path, why);
}

// A default EngineOptions supplies the rate, so renders use the same rate as the engine.
int MixRender::sampleRate() { return audio::EngineOptions{}.sampleRate; }

double MixRender::mediaSeconds(const QString &path)
{
    return audio::mediaSeconds(platform::encodeFileName(path).toStdString());
}

double MixRender::maxSeconds(RenderFormat format)
{
    // The format's frame limit divided by the rate gives the limit in seconds.
    return double(audio::maxRenderFrames(format == RenderFormat::Flac ? audio::RenderFormat::Flac
                                                                       : audio::RenderFormat::Wav)) /
           sampleRate();
}

} // namespace players
