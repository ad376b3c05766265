#include "audio/Output.h"

#include "audio/Engine.h"
#include "audio/Log.h"
#ifdef CHORUS_HAVE_PULSE
#include "audio/PulseOutput.h"

#include <strings.h>
#endif

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace audio {

namespace {

class SdlOutput : public Output {
public:
    SdlOutput(Engine &engine, int block) : engine_(engine), block_(block) {}
    ~SdlOutput() override
    {
        if (device_ != 0)
            SDL_CloseAudioDevice(device_);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::string description() const override { return "sdl:" + driver_; }
    bool isDevice() const override { return true; }
    int blockFrames() const override { return block_; }

    std::vector<OutputDevice> devices() const override
    {
        // SDL looks again each time it is asked: a device plugged in since shows.
        std::vector<OutputDevice> found;
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count; ++i) {
            if (const char *name = SDL_GetAudioDeviceName(i, 0))
                found.push_back({name, name});
        }
        return found;
    }

    // SDL cannot move a device's sound: the old device is closed (its
    // callback has returned for good then) and the new one opened. Should
    // that fail, the default takes over, and failing that the old one again.
    bool useDevice(const std::string &id) override
    {
        if (id == deviceName_)
            return true;
        const std::string before = deviceName_;
        SDL_CloseAudioDevice(device_);
        device_ = 0;
        if (open(id))
            return true;
        if (!id.empty() && open({}))
            return false;
        open(before);
        return false;
    }

    std::string currentDevice() const override { return deviceName_; }

    bool open(const std::string &id = {})
    {
        SDL_AudioSpec want;
        SDL_zero(want);
        want.freq = engine_.sampleRate();
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = Uint16(block_);
        want.callback = &SdlOutput::callback;
        want.userdata = this;
        SDL_AudioSpec have;
        SDL_zero(have);
        // No changes allowed: SDL converts if the device differs, so the
        // engine always renders stereo float at its own rate.
        device_ = SDL_OpenAudioDevice(id.empty() ? nullptr : id.c_str(), 0, &want, &have, 0);
        if (device_ == 0)
            return false;
        deviceName_ = id;
        block_ = have.samples;
        const char *driver = SDL_GetCurrentAudioDriver();
        driver_ = driver ? driver : "?";
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

private:
    static void callback(void *self, Uint8 *stream, int bytes)
    {
        auto *out = static_cast<SdlOutput *>(self);
        out->engine_.render(reinterpret_cast<float *>(stream), bytes / int(2 * sizeof(float)));
    }

    Engine &engine_;
    SDL_AudioDeviceID device_ = 0;
    std::string deviceName_; // "" for the default
    int block_;
    std::string driver_;
};

} // namespace

SilentClock::SilentClock(Engine &engine, int block, bool standBy)
    : engine_(engine), block_(block), standBy_(standBy), state_(standBy ? Paused : Running)
{
    thread_ = std::thread([this] { loop(); });
    if (!standBy_)
        engine_.setWake([this] { wake(); });
}

SilentClock::~SilentClock()
{
    if (!standBy_)
        engine_.setWake(nullptr);
    state_.store(Ending, std::memory_order_release);
    state_.notify_one();
    wake();
    thread_.join();
}

void SilentClock::run()
{
    state_.store(Running, std::memory_order_release);
    state_.notify_one();
}

void SilentClock::wake()
{
    wakes_.fetch_add(1, std::memory_order_seq_cst);
    wakes_.notify_one();
}

void SilentClock::pause()
{
    int running = Running;
    if (state_.compare_exchange_strong(running, PauseAsked, std::memory_order_acq_rel))
        wake(); // a clock asleep while idle sees it
}

bool SilentClock::paused() const { return state_.load(std::memory_order_acquire) == Paused; }

void SilentClock::loop()
{
    for (;;) {
        int state = state_.load(std::memory_order_acquire);
        switch (state) {
        case Ending:
            return;
        case PauseAsked:
            // Whoever asked renders once it sees Paused: nothing of ours after that.
            state_.compare_exchange_strong(state, Paused, std::memory_order_acq_rel);
            break;
        case Paused:
            state_.wait(Paused, std::memory_order_acquire);
            break;
        default:
            pace();
        }
    }
}

// While running: a block whenever one is due, the way a device asks.
void SilentClock::pace()
{
    using clock = std::chrono::steady_clock;
    std::vector<float> scratch(size_t(block_) * 2);
    const double rate = engine_.sampleRate();
    int64_t done = 0;
    const auto running = [this] { return state_.load(std::memory_order_acquire) == Running; };
    auto begin = clock::now();
    while (running()) {
        // Read before the render, so that a wake after it is never missed.
        const unsigned seen = wakes_.load(std::memory_order_seq_cst);
        const double elapsed = std::chrono::duration<double>(clock::now() - begin).count();
        // Stay one block ahead, like a device buffer would.
        const int64_t due = int64_t(elapsed * rate) + block_;
        while (done + block_ <= due && running()) {
            engine_.render(scratch.data(), block_);
            done += block_;
        }
        if (running() && engine_.idle()) {
            wakes_.wait(seen, std::memory_order_seq_cst);
            begin = clock::now();
            done = 0;
        } else if (running()) {
            std::this_thread::sleep_for(std::chrono::duration<double>(block_ / rate / 2));
        }
    }
}

std::unique_ptr<Output> openSilentClock(Engine &engine, int blockFrames)
{
    return std::make_unique<SilentClock>(engine, blockFrames);
}

#ifdef CHORUS_HAVE_PULSE
namespace {
// Unless SDL_AUDIODRIVER asks for some other driver first (a user or a test
// forcing ALSA, "dummy" or "disk"), a PulseAudio server is talked to directly.
bool pulseWanted()
{
    const char *asked = std::getenv("SDL_AUDIODRIVER");
    if (!asked || !*asked)
        return true;
    const char *end = std::strchr(asked, ',');
    const size_t length = end ? size_t(end - asked) : std::strlen(asked);
    return length == 10 && strncasecmp(asked, "pulseaudio", length) == 0;
}
} // namespace
#endif

std::unique_ptr<Output> openOutput(Engine &engine, int blockFrames)
{
#ifdef CHORUS_HAVE_PULSE
    if (pulseWanted()) {
        PulseFailure failure = PulseFailure::None;
        if (auto out = openPulseOutput(engine, blockFrames, 3.0, &failure))
            return out;
        // SDL's own pulse driver would wait on such a server for ever, and
        // ALSA's default device mostly leads to the same server.
        if (failure == PulseFailure::NotAnswering) {
            log(LogLevel::Warning, "the PulseAudio server took the connection but did not answer in 3 s");
            return openSilentClock(engine, blockFrames);
        }
        log(LogLevel::Info, failure == PulseFailure::NoStream ? "the PulseAudio server would not play a stream"
                                                              : "no PulseAudio server");
    }
#endif
    // SDL would take SIGINT and SIGTERM for itself and then ignore them; the
    // program handles them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        auto out = std::make_unique<SdlOutput>(engine, blockFrames);
        if (out->open())
            return out;
        log(LogLevel::Warning, std::string("no SDL audio device: ") + SDL_GetError());
        out.reset(); // quits the subsystem again
    } else {
        log(LogLevel::Warning, std::string("no SDL audio: ") + SDL_GetError());
    }
    return openSilentClock(engine, blockFrames);
}

} // namespace audio
