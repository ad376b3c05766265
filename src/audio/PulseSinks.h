#pragma once

#include "audio/Output.h"

#include <pulse/pulseaudio.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace audio {

// The sinks of a PulseAudio server as the desktop names them, and where our
// stream belongs among them: on the sink the user chose while it is there,
// else on the server's default, following the desktop when that changes.
// Kept up to date through the server's events, so a device plugged in or
// taken away shows at once.
//
// Every call but devices() and has() is made with the loop locked; the
// callbacks run on the loop's thread (never inside a write request).
class PulseSinks {
public:
    explicit PulseSinks(pa_threaded_mainloop *loop) : loop_(loop) {}

    // A connection became ready: listen to it, list its sinks, ask for its
    // default. forget() before the connection goes.
    void watch(pa_context *context);
    void forget();
    // The first list and default have come since watch().
    bool known() const { return listed_ && serverKnown_; }

    // The stream to place (null when there is none).
    void setStream(pa_stream *stream) { stream_ = stream; }
    // "" follows the server's default. Moves the stream at once.
    void setWanted(std::string id);
    // Moves the stream where it belongs, if it is not there.
    void place();
    // Where a new stream belongs: the chosen sink while it is there, else
    // "" (the server's default).
    std::string target() const { return !wanted_.empty() && has(wanted_) ? wanted_ : std::string(); }
    // Called on the loop's thread whenever the list or the stream's sink changed.
    void setChanged(std::function<void()> changed) { changed_ = std::move(changed); }
    void tell() const
    {
        if (changed_)
            changed_();
    }
    // Called on the loop's thread with our stream's volume (0 to 1 on the
    // signal, the channels' average) whenever the server tells of a change
    // to the stream: the desktop's mixer, or our own write coming back.
    void setVolumeHeard(std::function<void(double)> heard) { volumeHeard_ = std::move(heard); }

    // Any thread.
    std::vector<OutputDevice> devices() const;
    bool has(const std::string &id) const;

private:
    void list();
    void askServer();
    static void event(pa_context *, pa_subscription_event_type_t type, uint32_t index, void *self);
    static void inputInfo(pa_context *, const pa_sink_input_info *info, int eol, void *self);
    static void sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self);
    static void serverInfo(pa_context *, const pa_server_info *info, void *self);

    pa_threaded_mainloop *loop_;
    // Under the loop's lock.
    pa_context *context_ = nullptr;
    pa_stream *stream_ = nullptr;
    std::string wanted_;
    std::string default_;
    std::vector<OutputDevice> coming_;
    bool listing_ = false, listAgain_ = false;
    bool listed_ = false, serverKnown_ = false;
    std::function<void()> changed_;
    std::function<void(double)> volumeHeard_;

    mutable std::mutex mutex_;
    std::vector<OutputDevice> devices_; // under mutex_
};

} // namespace audio
