#include "audio/PulseOutput.h"

#include "audio/Engine.h"
#include "audio/Output.h"
#include "audio/PulseRest.h"
#include "audio/PulseSinks.h"
#include "audio/PulseStream.h"

#include <pulse/pulseaudio.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>

namespace audio {

namespace {

constexpr size_t kFrameBytes = 2 * sizeof(float);

class PulseOutput final : public Output {
public:
    PulseOutput(Engine &engine, int block) : engine_(engine), block_(block) {}

    ~PulseOutput() override
    {
        if (loop_) {
            pa_threaded_mainloop_lock(loop_);
            phase_ = Phase::Closing;
            sinks_->setChanged(nullptr);
            if (retry_)
                pa_threaded_mainloop_get_api(loop_)->time_free(retry_);
            rest_.reset();
            // Nothing here waits for the server: a server that has stopped
            // answering cannot hold the program up on its way out.
            dropConnection();
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
            pa_threaded_mainloop_free(loop_);
        }
        // The event thread has ended; the silent clock may still run.
        standby_.reset();
    }

    std::vector<OutputDevice> devices() const override { return sinks_ ? sinks_->devices() : std::vector<OutputDevice>{}; }

    bool useDevice(const std::string &id) override
    {
        if (!loop_)
            return false;
        pa_threaded_mainloop_lock(loop_);
        sinks_->setWanted(id);
        pa_threaded_mainloop_unlock(loop_);
        return id.empty() || sinks_->has(id);
    }

    std::string currentDevice() const override
    {
        std::lock_guard<std::mutex> lock(nameMutex_);
        return lost_.load(std::memory_order_acquire) ? std::string() : sink_;
    }

    void onDevicesChanged(std::function<void()> changed) override
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        sinks_->setChanged(std::move(changed));
        pa_threaded_mainloop_unlock(loop_);
    }

    std::string description() const override
    {
        std::lock_guard<std::mutex> lock(nameMutex_);
        return lost_.load(std::memory_order_acquire) ? "silent clock (pulse:" + sink_ + " lost)" : "pulse:" + sink_;
    }
    bool isDevice() const override { return !lost_.load(std::memory_order_acquire); }
    int blockFrames() const override { return block_; }
    unsigned timesLost() const override { return timesLost_.load(std::memory_order_relaxed); }
    unsigned timesBack() const override { return timesBack_.load(std::memory_order_relaxed); }

    void onVolumeSetElsewhere(std::function<void()> listener) override
    {
        if (!loop_)
            return;
        pa_threaded_mainloop_lock(loop_);
        volumeListener_ = std::move(listener);
        pa_threaded_mainloop_unlock(loop_);
    }

    double volume() const override { return shownVolume_.load(std::memory_order_acquire); }

    bool setVolume(double volume) override
    {
        if (!loop_)
            return false;
        pa_threaded_mainloop_lock(loop_);
        volume_ = volume;
        shownVolume_.store(volume, std::memory_order_release);
        applyVolume();
        pa_threaded_mainloop_unlock(loop_);
        return true;
    }

    PulseFailure open(double timeoutSeconds)
    {
        loop_ = pa_threaded_mainloop_new();
        if (!loop_)
            return PulseFailure::NoServer;
        sinks_ = std::make_unique<PulseSinks>(loop_);
        sinks_->setVolumeHeard([this](double volume) { heardVolume(volume); });
        pa_threaded_mainloop_lock(loop_);
        bool ok = startConnection() && pa_threaded_mainloop_start(loop_) >= 0;
        // A server that takes connections and then never answers is given up
        // on after the timeout.
        pa_time_event *deadline =
            ok ? pa_context_rttime_new(context_, pa_rtclock_now() + pa_usec_t(timeoutSeconds * PA_USEC_PER_SEC),
                                       &PulseOutput::timedOut, this)
               : nullptr;
        PulseFailure failure = ok ? PulseFailure::None : PulseFailure::NoServer;
        if (ok && !waitFor([this] { return pa_context_get_state(context_) == PA_CONTEXT_READY; },
                           [this] { return !PA_CONTEXT_IS_GOOD(pa_context_get_state(context_)); }))
            failure = timedOut_ ? PulseFailure::NotAnswering : PulseFailure::NoServer;
        if (failure == PulseFailure::None &&
            (!connectStream() || !waitFor([this] { return pa_stream_get_state(stream_) == PA_STREAM_READY; },
                                          [this] { return !PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)); })))
            failure = timedOut_ ? PulseFailure::NotAnswering : PulseFailure::NoStream;
        // The devices are known before the program first asks for them; a
        // server slow to list them is not waited for past the deadline.
        if (failure == PulseFailure::None)
            waitFor([this] { return sinks_->known(); }, [] { return false; });
        if (deadline)
            pa_threaded_mainloop_get_api(loop_)->time_free(deadline);
        if (failure == PulseFailure::None) {
            noteSink();
            // Made now, on the control thread, so that losing the server
            // later only has to start it, and getting it back to pause it.
            standby_ = std::make_unique<SilentClock>(engine_, block_, true);
            phase_ = Phase::Playing;
            rest_ = std::make_unique<PulseRest>(
                loop_, engine_, *standby_, [this] { letGo(); }, [this] { connectAgain(); });
        }
        pa_threaded_mainloop_unlock(loop_);
        return failure;
    }

private:
    // Event thread (PulseRest.h): no stream while the engine is idle; a
    // command for it connects a new one, whose first request renders it.
    void letGo()
    {
        if (phase_ == Phase::Playing && stream_ && engine_.idle())
            dropStream();
    }
    void connectAgain()
    {
        if (phase_ == Phase::Playing && !stream_ &&
            (!context_ || pa_context_get_state(context_) != PA_CONTEXT_READY || !connectStream()))
            lose();
    }

    // With the loop locked: until done() or failed() holds or time runs out.
    template<typename Done, typename Failed>
    bool waitFor(Done done, Failed failed)
    {
        while (!done()) {
            if (failed() || timedOut_)
                return false;
            pa_threaded_mainloop_wait(loop_);
        }
        return true;
    }

    // Loop locked. A new connection to the server; its state comes to
    // contextState().
    bool startConnection()
    {
        pa_proplist *props = pa_proplist_new();
        pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Chorusdeck");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "chorusdeck");
        pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "chorusdeck");
        pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "music");
        context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(loop_), "Chorusdeck", props);
        pa_proplist_free(props);
        if (!context_)
            return false;
        pa_context_set_state_callback(context_, &PulseOutput::contextState, this);
        return pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    }

    // Loop locked, never from the connection's own callbacks.
    void dropConnection()
    {
        if (sinks_)
            sinks_->forget();
        dropStream();
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
            context_ = nullptr;
        }
    }

    void dropStream()
    {
        sinks_->setStream(nullptr);
        disconnectPlayback(stream_);
    }

    bool connectStream()
    {
        const bool asked = connectPlayback(stream_, context_, engine_.sampleRate(), block_, streamVolume(),
                                           sinks_->target(), {&streamState, &write, &moved, this});
        sinks_->setStream(stream_);
        return asked;
    }

    // Loop locked. The server scales our stream by the volume, and the
    // desktop's mixer shows it as this program's volume.
    pa_cvolume streamVolume() const
    {
        pa_cvolume v;
        pa_cvolume_set(&v, 2, pa_sw_volume_from_linear(volume_));
        return v;
    }

    void applyVolume()
    {
        if (!stream_ || !context_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
            return; // connectStream() or the stream's readiness applies it
        const pa_cvolume v = streamVolume();
        if (pa_operation *op = pa_context_set_sink_input_volume(context_, pa_stream_get_index(stream_), &v, nullptr, nullptr))
            pa_operation_unref(op);
    }

    // Loop locked. Our own writes come back too, rounded, and are no news;
    // answers come in order, so a write of ours that crossed a change in the
    // mixer settles on whatever the server kept.
    void heardVolume(double volume)
    {
        if (std::fabs(volume - volume_) < 1e-3)
            return;
        volume_ = volume;
        shownVolume_.store(volume, std::memory_order_release);
        if (volumeListener_)
            volumeListener_();
    }

    void noteSink()
    {
        const char *name = pa_stream_get_device_name(stream_);
        std::lock_guard<std::mutex> lock(nameMutex_);
        sink_ = name ? name : "?";
    }

    // Event thread, in a state callback: the server went away or ended the
    // stream. The engine goes on at the silent clock's pace, so that plays
    // still end and start groups still begin, and a new connection is tried
    // every so often: a restarted sound server is found again.
    void lose()
    {
        if (phase_ != Phase::Playing)
            return;
        phase_ = Phase::Lost;
        lost_.store(true, std::memory_order_release);
        timesLost_.fetch_add(1, std::memory_order_relaxed);
        standby_->run();
        scheduleRetry();
    }

    void scheduleRetry()
    {
        pa_mainloop_api *api = pa_threaded_mainloop_get_api(loop_);
        // Wall-clock time: a clock step only moves one try.
        struct timeval at;
        pa_timeval_add(pa_gettimeofday(&at), kRetryEvery);
        if (retry_)
            api->time_restart(retry_, &at);
        else
            retry_ = api->time_new(api, &at, &PulseOutput::retry, this);
    }

    // Event thread, while lost: whatever the last try reached is dropped (a
    // server that answers has long come up by now) and a new one begins.
    static void retry(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
    {
        auto *out = static_cast<PulseOutput *>(self);
        if (out->phase_ != Phase::Lost)
            return;
        out->dropConnection();
        if (!out->startConnection())
            out->dropConnection();
        out->scheduleRetry();
    }

    // Event thread, in a write request of the new stream: the silent clock
    // is asked to pause, and until it has (within half a block) the requests
    // are answered with silence, so that only one thread renders at a time.
    // Nothing here waits, locks or frees.
    bool takeOver()
    {
        standby_->pause();
        if (!standby_->paused())
            return false;
        phase_ = Phase::Playing;
        lost_.store(false, std::memory_order_release);
        timesBack_.fetch_add(1, std::memory_order_relaxed);
        return true;
    }

    static void contextState(pa_context *context, void *self)
    {
        auto *out = static_cast<PulseOutput *>(self);
        const pa_context_state_t state = pa_context_get_state(context);
        if (!PA_CONTEXT_IS_GOOD(state))
            out->lose();
        else if (state == PA_CONTEXT_READY) {
            out->sinks_->watch(context);
            if (out->phase_ == Phase::Lost && !out->stream_)
                out->connectStream();
        }
        pa_threaded_mainloop_signal(out->loop_, 0);
    }

    static void streamState(pa_stream *stream, void *self)
    {
        auto *out = static_cast<PulseOutput *>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (!PA_STREAM_IS_GOOD(state))
            out->lose();
        else if (state == PA_STREAM_READY) {
            out->applyVolume(); // a change made while it connected
            if (out->phase_ == Phase::Lost)
                out->noteSink(); // here, not in the write requests that follow
            out->sinks_->place(); // a new stream goes where the user wanted it
        }
        pa_threaded_mainloop_signal(out->loop_, 0);
    }

    // The sound must not wait behind the GUI or the decoders (which ask for
    // nice -5): as high as the system lets this thread go, like SDL's audio
    // thread. Without CAP_SYS_NICE or an RLIMIT_NICE allowance it stays
    // where it is.
    static void favourThisThread()
    {
        const id_t tid = id_t(syscall(SYS_gettid));
        for (int nice : {-20, -15, -10, -6}) {
            if (setpriority(PRIO_PROCESS, tid, nice) == 0)
                return;
        }
    }

    static void moved(pa_stream *, void *self)
    {
        auto *out = static_cast<PulseOutput *>(self);
        out->noteSink();
        out->sinks_->tell();
    }

    static void timedOut(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
    {
        auto *out = static_cast<PulseOutput *>(self);
        out->timedOut_ = true;
        pa_threaded_mainloop_signal(out->loop_, 0);
    }

    // Event thread, the engine's output thread while the stream runs.
    static void write(pa_stream *stream, size_t bytes, void *self)
    {
        auto *out = static_cast<PulseOutput *>(self);
        const bool silence = out->phase_ == Phase::Lost && !out->takeOver();
        if (!out->favoured_) {
            favourThisThread();
            out->favoured_ = true;
        }
        while (bytes >= kFrameBytes) {
            void *data = nullptr;
            size_t n = bytes;
            if (pa_stream_begin_write(stream, &data, &n) < 0 || !data)
                return;
            n -= n % kFrameBytes;
            if (n == 0) {
                pa_stream_cancel_write(stream);
                return;
            }
            if (silence)
                std::memset(data, 0, n);
            else
                out->engine_.render(static_cast<float *>(data), int(n / kFrameBytes));
            if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
                return;
            bytes -= n;
        }
        if (!silence && out->rest_ && out->engine_.idle())
            out->rest_->restSoon();
    }

    Engine &engine_;
    const int block_;
    pa_threaded_mainloop *loop_ = nullptr;
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;

    // A lost server is looked for again this often.
    static constexpr pa_usec_t kRetryEvery = 2 * PA_USEC_PER_SEC;

    // Under the loop's lock.
    enum class Phase { Opening, Playing, Lost, Closing };
    Phase phase_ = Phase::Opening;
    bool timedOut_ = false;
    bool favoured_ = false;
    std::unique_ptr<PulseRest> rest_;
    double volume_ = 1.0;
    std::function<void()> volumeListener_;
    pa_time_event *retry_ = nullptr;
    std::unique_ptr<PulseSinks> sinks_;
    // The silent clock that runs while the server is lost, from open to close.
    std::unique_ptr<SilentClock> standby_;

    std::atomic<bool> lost_{false};
    std::atomic<double> shownVolume_{1.0};
    std::atomic<unsigned> timesLost_{0}, timesBack_{0};
    mutable std::mutex nameMutex_;
    std::string sink_;
};

} // namespace

std::unique_ptr<Output> openPulseOutput(Engine &engine, int blockFrames, double timeoutSeconds, PulseFailure *failure)
{
    auto out = std::make_unique<PulseOutput>(engine, blockFrames);
    const PulseFailure why = out->open(timeoutSeconds);
    if (failure)
        *failure = why;
    if (why != PulseFailure::None)
        return nullptr;
    return out;
}

} // namespace audio
