#include "audio/PulseSinks.h"

#include <algorithm>
#include <utility>

namespace audio {

void PulseSinks::watch(pa_context *context)
{
    context_ = context;
    listed_ = serverKnown_ = false;
    listing_ = listAgain_ = false;
    pa_context_set_subscribe_callback(context_, &PulseSinks::event, this);
    const auto mask = pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER |
                                             PA_SUBSCRIPTION_MASK_SINK_INPUT);
    if (pa_operation *op = pa_context_subscribe(context_, mask, nullptr, nullptr))
        pa_operation_unref(op);
    list();
    askServer();
}

void PulseSinks::forget()
{
    if (context_)
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
    context_ = nullptr;
    stream_ = nullptr;
}

void PulseSinks::setWanted(std::string id)
{
    wanted_ = std::move(id);
    place();
}

void PulseSinks::place()
{
    if (!context_ || !stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY)
        return;
    // A chosen sink that is gone plays on the default until it is back.
    const std::string &target = !wanted_.empty() && has(wanted_) ? wanted_ : default_;
    const char *now = pa_stream_get_device_name(stream_);
    if (target.empty() || (now && target == now))
        return;
    // The server carries the stream over with what it has buffered: no
    // restart, no new stream.
    if (pa_operation *op =
            pa_context_move_sink_input_by_name(context_, pa_stream_get_index(stream_), target.c_str(), nullptr, nullptr))
        pa_operation_unref(op);
}

std::vector<OutputDevice> PulseSinks::devices() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return devices_;
}

bool PulseSinks::has(const std::string &id) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return std::any_of(devices_.begin(), devices_.end(), [&](const OutputDevice &d) { return d.id == id; });
}

void PulseSinks::list()
{
    // Events come in bursts (a card brings several sinks): one listing at
    // a time, and one more after it if anything changed meanwhile.
    if (listing_) {
        listAgain_ = true;
        return;
    }
    coming_.clear();
    if (pa_operation *op = pa_context_get_sink_info_list(context_, &PulseSinks::sinkInfo, this)) {
        listing_ = true;
        pa_operation_unref(op);
    }
}

void PulseSinks::askServer()
{
    if (pa_operation *op = pa_context_get_server_info(context_, &PulseSinks::serverInfo, this))
        pa_operation_unref(op);
}

void PulseSinks::event(pa_context *, pa_subscription_event_type_t type, uint32_t index, void *self)
{
    auto *sinks = static_cast<PulseSinks *>(self);
    if (!sinks->context_)
        return;
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) {
    case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
        // Every program's streams are told of; only ours is looked up, and
        // only when it changed (its volume set in the desktop's mixer, say).
        if ((type & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE && sinks->volumeHeard_ &&
            sinks->stream_ && index == pa_stream_get_index(sinks->stream_)) {
            if (pa_operation *op = pa_context_get_sink_input_info(sinks->context_, index, &PulseSinks::inputInfo, self))
                pa_operation_unref(op);
        }
        break;
    case PA_SUBSCRIPTION_EVENT_SINK:
        sinks->list();
        break;
    case PA_SUBSCRIPTION_EVENT_SERVER:
        sinks->askServer();
        break;
    default:
        break;
    }
}

void PulseSinks::inputInfo(pa_context *, const pa_sink_input_info *info, int eol, void *self)
{
    auto *sinks = static_cast<PulseSinks *>(self);
    if (eol || !info || !sinks->context_ || !sinks->stream_ || info->index != pa_stream_get_index(sinks->stream_) ||
        !sinks->volumeHeard_)
        return;
    sinks->volumeHeard_(pa_sw_volume_to_linear(pa_cvolume_avg(&info->volume)));
}

void PulseSinks::sinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self)
{
    auto *sinks = static_cast<PulseSinks *>(self);
    if (eol == 0 && info) {
        sinks->coming_.push_back({info->name, info->description && *info->description ? info->description : info->name});
        return;
    }
    sinks->listing_ = false;
    if (eol < 0 || !sinks->context_)
        return;
    const bool hadWanted = !sinks->wanted_.empty() && sinks->has(sinks->wanted_);
    {
        std::lock_guard<std::mutex> lock(sinks->mutex_);
        sinks->devices_.swap(sinks->coming_);
    }
    sinks->listed_ = true;
    if (std::exchange(sinks->listAgain_, false))
        sinks->list();
    // Only the chosen sink coming back moves the stream: a sink's other
    // news (it wakes, it sleeps) must not undo a move the user made in the
    // desktop's sound settings.
    if (!hadWanted && !sinks->wanted_.empty() && sinks->has(sinks->wanted_))
        sinks->place();
    sinks->tell();
    pa_threaded_mainloop_signal(sinks->loop_, 0);
}

void PulseSinks::serverInfo(pa_context *, const pa_server_info *info, void *self)
{
    auto *sinks = static_cast<PulseSinks *>(self);
    if (!info || !sinks->context_)
        return;
    const std::string now = info->default_sink_name ? info->default_sink_name : "";
    const bool moved = now != sinks->default_;
    sinks->default_ = now;
    sinks->serverKnown_ = true;
    if (moved) {
        // Following the default follows the desktop's choice.
        sinks->place();
        sinks->tell();
    }
    pa_threaded_mainloop_signal(sinks->loop_, 0);
}

} // namespace audio
