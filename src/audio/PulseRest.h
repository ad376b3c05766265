#pragma once

#include <pulse/pulseaudio.h>

#include <functional>

namespace audio {

class Engine;
class SilentClock;

// What lets a PulseAudio output rest while the engine is idle. With a stream
// on the server, even a corked one, the sink wakes at our latency (86 times
// a second for the test server's null sink, against 20 with no client):
// while nothing plays the output has no stream at all. A write request that
// finds the engine idle has rest() called once it has returned (a deferred
// event: the stream cannot go inside its own callback); a command the engine
// is sent while idle wakes the loop's thread without taking its lock (a
// write on an eventfd that the loop watches), which calls woken(), and the
// silent clock standing by. Made and freed on the control thread with the
// loop locked; rest() and woken() run on the loop's thread.
class PulseRest {
public:
    PulseRest(pa_threaded_mainloop *loop, Engine &engine, SilentClock &standby, std::function<void()> rest,
              std::function<void()> woken);
    ~PulseRest();
    PulseRest(const PulseRest &) = delete;
    PulseRest &operator=(const PulseRest &) = delete;

    // Any thread: woken() runs on the loop's thread soon. Never waits.
    void wake() const;
    // Loop's thread, inside a write request: rest() runs once it has returned.
    void restSoon() const;

private:
    static void onWake(pa_mainloop_api *, pa_io_event *, int fd, pa_io_event_flags_t, void *self);
    static void onRest(pa_mainloop_api *api, pa_defer_event *event, void *self);

    pa_mainloop_api *api_;
    Engine &engine_;
    std::function<void()> rest_, woken_;
    int fd_ = -1;
    pa_io_event *wake_ = nullptr;
    pa_defer_event *restEvent_ = nullptr;
};

} // namespace audio
