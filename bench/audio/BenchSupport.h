#pragma once

#include "audio/Engine.h"

#include <string>
#include <sys/types.h>
#include <vector>

namespace bench {

// Options given as --name value; the default when absent.
double option(int argc, char **argv, const std::string &name, double fallback);
std::string option(int argc, char **argv, const std::string &name, const std::string &fallback);
bool flag(int argc, char **argv, const std::string &name);
// "16,128,256" as numbers.
std::vector<int> listOption(int argc, char **argv, const std::string &name, const std::string &fallback);

// Each figure printed beside its target. Under --check the program's exit
// code says whether every target was met: a figure that could not be
// measured counts as missed, so that a broken set-up never passes.
class Targets {
public:
    Targets(int argc, char **argv);
    void atMost(const std::string &what, double figure, double target, const std::string &unit);
    void atLeast(const std::string &what, double figure, double target, const std::string &unit);
    void notMeasured(const std::string &what, const std::string &why);
    bool allMet() const { return missed_ == 0; }
    // 0, or 1 under --check when a target was missed; print before returning it.
    int exitCode() const;

private:
    void line(const std::string &what, bool met, const std::string &text);
    bool check_;
    int missed_ = 0;
};

// Generated stereo MP3 files (pink noise left, a tone right), cached in dir
// so that repeated runs skip the encoding.
std::vector<std::string> mp3Files(const std::string &dir, int count, int seconds);

// A silent stereo MP3 with one full-scale click. clickFrame is where the
// click's peak lies when ffmpeg decodes the file (ffmpeg, not the engine,
// says where it is), peak how high it is there.
struct ClickFile {
    std::string path;
    long clickFrame = -1;
    float peak = 0;
};
// Click files whose clicks lie at first, first + spacing, first + 2 spacing, ...
// so that in a mix of them started together each click names its voice.
std::vector<ClickFile> clickFiles(const std::string &dir, int count, long firstClick, long spacing, double seconds);

// A 16-bit stereo WAV of `frames` frames of a sine at `frequency` (8000 of
// 32767) plus a constant offset.
void writeToneWav(const std::string &path, int frames, double frequency, int offset = 0);

// CPU seconds used so far by this process (all threads).
double cpuSeconds();
// Resident memory of this process in KiB.
long residentKiB();
// Runs a command line through the shell; its exit code.
int run(const std::string &command);

// A command line kept in a script file while this lives: the kernel takes
// no single argument over 128 KiB, and a mix of a thousand files is longer.
class ShellScript {
public:
    explicit ShellScript(const std::string &command);
    ~ShellScript();
    ShellScript(const ShellScript &) = delete;
    ShellScript &operator=(const ShellScript &) = delete;
    // "sh <file>"
    const std::string &invocation() const { return invocation_; }

private:
    std::string path_;
    std::string invocation_;
};
std::string mediaDir(int argc, char **argv);

// A child command measured by the kernel's accounting of it alone.
struct ChildRun {
    int exitCode = -1;
    double cpu = 0;   // user + system seconds
    double wall = 0;  // seconds
    long maxRssKiB = 0;
};
ChildRun runMeasured(const std::string &command);
// The CPU a peer spends on the work alone: its run on the long input less its
// run on the short one (start-up, probing and set-up cancel out), the median
// of `runs` pairs.
double peerWorkCpu(const std::string &longCommand, const std::string &shortCommand, int runs);
double median(std::vector<double> values);

// Keeps every core busy (one spinning child process each) while it lives.
class BusyLoad {
public:
    explicit BusyLoad(int processes);
    ~BusyLoad();
    BusyLoad(const BusyLoad &) = delete;
    BusyLoad &operator=(const BusyLoad &) = delete;

private:
    std::vector<pid_t> children_;
};

// Creates `count` voices opened on the files in turn (the files repeat when
// there are fewer of them), looping or not.
std::vector<audio::VoiceId> openVoices(audio::Engine &engine, const std::vector<std::string> &files, size_t count,
                                       bool loop);

// "gst-launch-1.0 ... audiomixer ..." mixing the files into `sink`
// (e.g. "fakesink sync=false").
std::string gstreamerMix(const std::vector<std::string> &files, const std::string &sink);
// "ffmpeg ... amix ..." mixing the files into `output` (e.g. "-f null -").
std::string ffmpegAmix(const std::vector<std::string> &files, const std::string &output);

} // namespace bench
