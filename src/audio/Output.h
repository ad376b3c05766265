#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace audio {

class Engine;

// A sound device an output can play on: the name the sound server or driver
// knows it by, and the one the desktop shows.
struct OutputDevice {
    std::string id;
    std::string description;
};

// Drives an engine in real time: the sound device when there is one, else a
// silent clock that renders at the same pace, so that playback still runs
// (and ends) on a machine without sound.
class Output {
public:
    virtual ~Output() = default;
    // "pulse:<sink>", "sdl:<driver>" or "silent clock" (for a PulseAudio
    // stream that was lost: "silent clock (pulse:<sink> lost)").
    virtual std::string description() const = 0;
    virtual bool isDevice() const = 0;
    // Frames the device asks for at a time.
    virtual int blockFrames() const = 0;
    // Gives the stream a volume (0 to 1 on the signal) that the sound
    // server applies and shows in the desktop's mixer. False where there
    // is no such volume: the mix must carry it then.
    virtual bool setVolume(double volume)
    {
        (void)volume;
        return false;
    }
    // The devices this output can play on, as far as it knows them now.
    virtual std::vector<OutputDevice> devices() const { return {}; }
    // Plays on the device from now on; "" follows the system's default. A
    // device that is not there (or gone later) leaves the sound on the
    // default until it comes back; false then.
    virtual bool useDevice(const std::string &id)
    {
        (void)id;
        return false;
    }
    // The id of the device the sound goes to now; "" when not known.
    virtual std::string currentDevice() const { return {}; }
    // Called whenever the devices or the one in use change, on a thread of
    // the output's (never while it renders); it must not call back into the
    // output. Outputs that learn of no changes never call it.
    virtual void onDevicesChanged(std::function<void()> changed) { (void)changed; }
    // How often the device was lost and came back since the output opened.
    // The output thread only counts; the control side tells (audio/Log.h).
    virtual unsigned timesLost() const { return 0; }
    virtual unsigned timesBack() const { return 0; }
    // The stream's volume as the server has it last, set by the program or
    // by something outside it (the desktop's mixer); any thread.
    virtual double volume() const { return 1.0; }
    // Called on the output's own thread when something outside the program
    // sets the stream's volume; never for the program's own setVolume().
    // Set on the control thread.
    virtual void onVolumeSetElsewhere(std::function<void()> listener) { (void)listener; }
};

// The silent clock: renders at the device's pace on a thread of its own and
// throws the sound away. One that stands by (an output's stand-in for a
// device it may lose) is made idle, and is run and paused from another thread
// without that thread ever waiting, locking or allocating: the thread is
// made and ended by whoever owns the clock. While the engine is idle it
// sleeps until woken.
class SilentClock : public Output {
public:
    SilentClock(Engine &engine, int blockFrames, bool standBy = false);
    ~SilentClock() override;
    std::string description() const override { return "silent clock"; }
    bool isDevice() const override { return false; }
    int blockFrames() const override { return block_; }

    // Renders from now on.
    void run();
    // After the engine went idle, renders again; from the control thread
    // (the engine's wake, which a clock that stands by leaves to its owner).
    void wake();
    // Asks it to stop rendering; paused() tells once it has, and until it
    // runs again nothing renders on its thread.
    void pause();
    bool paused() const;

private:
    enum State : int { Running, PauseAsked, Paused, Ending };
    void loop();
    void pace();

    Engine &engine_;
    const int block_;
    const bool standBy_;
    std::atomic<int> state_;
    // Counts wakes and changes of state: an idle clock sleeps on it.
    std::atomic<unsigned> wakes_{0};
    std::thread thread_;
};

// Opens a stream on the PulseAudio server where there is one (Linux), else
// the SDL audio device, at the engine's rate in stereo float; falls back to
// the silent clock when neither opens. SDL_AUDIODRIVER is honoured: set to
// anything but "pulseaudio", it goes to SDL straight away.
// The engine must outlive the output.
std::unique_ptr<Output> openOutput(Engine &engine, int blockFrames = 1024);
std::unique_ptr<Output> openSilentClock(Engine &engine, int blockFrames = 1024);

} // namespace audio
