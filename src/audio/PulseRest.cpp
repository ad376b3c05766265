/*
 * Lets a PulseAudio output sleep while the engine is idle and wakes it without the loop's lock. An
 * eventfd watched by the loop's thread carries wake-ups from any thread: wake() writes to it and
 * onWake() drains it and calls woken(). A deferred event, enabled by restSoon() and switched off
 * again when it fires, runs rest() on the loop's thread after the current write request has
 * returned.
 */
#include "audio/PulseRest.h"

#include "audio/Engine.h"
#include "audio/Output.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>
#include <utility>

namespace audio {

PulseRest::PulseRest(pa_threaded_mainloop *loop, Engine &engine, SilentClock &standby, std::function<void()> rest,
                     std::function<void()> woken)
    : api_(pa_threaded_mainloop_get_api(loop)), engine_(engine), rest_(std::move(rest)), woken_(std::move(woken))
{
    fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without an eventfd no events are made and the engine's wake hook is never set, so wake() and
    // restSoon() do nothing.
    if (fd_ < 0)
        return;
    restEvent_ = api_->defer_new(api_, &PulseRest::onRest, this);
    // Created disabled: rest() must run only after restSoon() asks for it.
    api_->defer_enable(restEvent_, 0);
    wake_ = api_->io_new(api_, fd_, PA_IO_EVENT_INPUT, &PulseRest::onWake, this);
    engine_.setWake([this, &standby] {
        wake();
        standby.wake();
    });
}

PulseRest::~PulseRest()
{
    // The hook captures this, so it is cleared before the events and fd it uses are freed.
    engine_.setWake(nullptr);
    if (wake_)
        api_->io_free(wake_);
    if (restEvent_)
        api_->defer_free(restEvent_);
    if (fd_ >= 0)
        close(fd_);
}

void PulseRest::wake() const
{
    const uint64_t one = 1;
    if (fd_ >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(fd_, &one, sizeof one);
    }
}

void PulseRest::restSoon() const
{
    if (restEvent_)
        api_->defer_enable(restEvent_, 1);
}

void PulseRest::onWake(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *self)
{
    uint64_t count = 0;
    // Reading an eventfd resets its counter to zero, so several writes before the loop runs give
    // one woken() call, and the fd stops being readable.
    [[maybe_unused]] const ssize_t n = ::read(fd, &count, sizeof count);
    static_cast<PulseRest *>(self)->woken_();
}

void PulseRest::onRest(pa_mainloop_api *api, pa_defer_event *event, void *self)
{
    // Disabled first, so each restSoon() yields one rest() rather than a call on every loop
    // iteration.
    api->defer_enable(event, 0);
    static_cast<PulseRest *>(self)->rest_();
}

} // namespace audio
