/*
 * Helpers shared by the benchmarks: command-line options, targets whose misses can decide the exit
 * code, MP3 and WAV test media made with ffmpeg, CPU and memory readings, shell commands run
 * through temporary script files, measured child runs, spinning load processes, engine voices and
 * peer mixing command lines. Generated media is kept in the media directory under names that
 * encode its content, and a file that already exists non-empty is reused, so only the first run
 * pays for encoding.
 */
#include "BenchSupport.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

// Looks for "--name value" pairs, stopping one argument short because the last can only be a
// value; atof turns a non-numeric value into 0, and an absent option gives the fallback.
double option(int argc, char **argv, const std::string &name, double fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == "--" + name)
            return std::atof(argv[i + 1]);
    }
    return fallback;
}

std::string option(int argc, char **argv, const std::string &name, const std::string &fallback)
{
    for (int i = 1; i + 1 < argc; ++i) {
        if (argv[i] == "--" + name)
            return argv[i + 1];
    }
    return fallback;
}

// Unlike option, a flag takes no value, so the last argument is checked too.
bool flag(int argc, char **argv, const std::string &name)
{
    for (int i = 1; i < argc; ++i) {
        if (argv[i] == "--" + name)
            return true;
    }
    return false;
}

Targets::Targets(int argc, char **argv) : check_(flag(argc, argv, "check")) {}

// Each miss raises the count that exitCode reports; flushing shows each line at once even when
// output is piped.
void Targets::line(const std::string &what, bool met, const std::string &text)
{
    missed_ += met ? 0 : 1;
    std::printf("target: %s %s: %s\n", what.c_str(), text.c_str(), met ? "met" : "MISSED");
    std::fflush(stdout);
}

static std::string figureText(double figure, const std::string &unit)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.4g%s%s", figure, unit.empty() ? "" : " ", unit.c_str());
    return buffer;
}

void Targets::atMost(const std::string &what, double figure, double target, const std::string &unit)
{
    // NaN or a negative "could not tell" never passes.
    const bool met = figure >= 0 && figure <= target;
    line(what, met, figureText(figure, unit) + " (target at most " + figureText(target, unit) + ")");
}

void Targets::atLeast(const std::string &what, double figure, double target, const std::string &unit)
{
    // NaN fails because every comparison with it is false; a negative figure can pass only against
    // a negative target.
    const bool met = figure >= target;
    line(what, met, figureText(figure, unit) + " (target at least " + figureText(target, unit) + ")");
}

// Counts as a miss, so a target that could not be measured fails a run under --check.
void Targets::notMeasured(const std::string &what, const std::string &why) { line(what, false, "not measured, " + why); }

int Targets::exitCode() const
{
    std::printf("targets: %s%s\n", missed_ ? (std::to_string(missed_) + " missed").c_str() : "all met",
                check_ ? "" : " (exit code ignores them without --check)");
    // Misses give exit code 1 only with --check; without it the run ends 0 whatever the figures.
    return check_ && missed_ ? 1 : 0;
}

// Parses a list such as "1,8,64" into {1, 8, 64}; empty items from doubled commas are skipped, and
// std::stoi throws on an item that is not a number.
std::vector<int> listOption(int argc, char **argv, const std::string &name, const std::string &fallback)
{
    std::vector<int> values;
    std::stringstream list(option(argc, argv, name, fallback));
    for (std::string item; std::getline(list, item, ',');) {
        if (!item.empty())
            values.push_back(std::stoi(item));
    }
    return values;
}

std::string mediaDir(int argc, char **argv)
{
    const std::string dir = option(argc, argv, "media", std::string("/tmp/chorus-bench-media"));
    ::mkdir(dir.c_str(), 0755);
    return dir;
}

namespace {
bool exists(const std::string &path)
{
    struct stat st {};
    // An empty file counts as absent, so a file left empty by a failed write is made again.
    return ::stat(path.c_str(), &st) == 0 && st.st_size > 0;
}

// Runs the commands two at a time (the machine has two cores).
void runAll(const std::vector<std::string> &commands)
{
    std::vector<std::thread> running;
    for (const auto &c : commands) {
        running.emplace_back([c] { run(c); });
        // Runs in pairs: both threads are joined before the next pair starts, so a slow command
        // holds up the following ones.
        if (running.size() == 2) {
            for (auto &t : running)
                t.join();
            running.clear();
        }
    }
    // Joins a last unpaired command; five commands run as 2, 2 and 1.
    for (auto &t : running)
        t.join();
}

// Writes a 16-bit stereo 44.1 kHz PCM WAV of silence with one full-scale sample on both channels
// at frame clickAt, which must lie below frames.
void writeClickWav(const std::string &path, long frames, long clickAt)
{
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](uint32_t v) { out.write(reinterpret_cast<const char *>(&v), 4); };
    auto u16 = [&](uint16_t v) { out.write(reinterpret_cast<const char *>(&v), 2); };
    // Four bytes a frame; 88200 frames give 352800 data bytes and a RIFF size of 352836.
    const uint32_t data = uint32_t(frames) * 4;
    out.write("RIFF", 4);
    u32(36 + data);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(44100);
    u32(44100 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(data);
    std::vector<int16_t> samples(size_t(frames) * 2, 0);
    samples[size_t(clickAt) * 2] = samples[size_t(clickAt) * 2 + 1] = 32767;
    out.write(reinterpret_cast<const char *>(samples.data()), std::streamsize(samples.size() * 2));
}

// Where ffmpeg's own decoding of the file puts its loudest sample.
bool locateClick(const std::string &path, long &frame, float &peak)
{
    FILE *pipe = ::popen(("ffmpeg -nostdin -loglevel error -i " + path + " -f f32le -ac 2 -ar 44100 -").c_str(), "r");
    if (!pipe)
        return false;
    float buffer[8192];
    long at = 0;
    frame = -1;
    peak = 0;
    size_t got;
    while ((got = std::fread(buffer, sizeof(float), 8192, pipe)) > 0) {
        for (size_t i = 0; i < got; ++i) {
            // Samples interleave two channels, so the sample index halved is the frame; the strict
            // comparison keeps the first of equal peaks.
            if (std::fabs(buffer[i]) > peak) {
                peak = std::fabs(buffer[i]);
                frame = (at + long(i)) / 2;
            }
        }
        at += long(got);
    }
    // Fails when ffmpeg exits nonzero or no sample rose above 0.
    return ::pclose(pipe) == 0 && frame >= 0;
}
} // namespace

std::vector<std::string> mp3Files(const std::string &dir, int count, int seconds)
{
    std::vector<std::string> files;
    std::vector<std::string> commands;
    for (int i = 0; i < count; ++i) {
        const std::string path = dir + "/v" + std::to_string(i) + "-" + std::to_string(seconds) + "s-44k.mp3";
        files.push_back(path);
        if (exists(path))
            continue;
        std::ostringstream cmd;
        // Each file mixes pink noise seeded by its index with a sine at 220 + 7i Hz (file 2 gets
        // 234 Hz); the encoding goes to a .tmp.mp3 that is renamed only when ffmpeg succeeds, so a
        // half-written file never carries the final name.
        cmd << "ffmpeg -nostdin -y -loglevel error -f lavfi -i anoisesrc=color=pink:amplitude=0.2:seed=" << i + 1
            << ":duration=" << seconds << " -f lavfi -i sine=frequency=" << 220 + 7 * i << ":duration=" << seconds
            << " -filter_complex amerge=inputs=2 -ac 2 -ar 44100 -c:a libmp3lame -b:a 128k " << path << ".tmp.mp3 && mv "
            << path << ".tmp.mp3 " << path;
        commands.push_back(cmd.str());
    }
    runAll(commands);
    return files;
}

std::vector<ClickFile> clickFiles(const std::string &dir, int count, long firstClick, long spacing, double seconds)
{
    const long frames = long(seconds * 44100);
    std::vector<ClickFile> files(static_cast<size_t>(count));
    std::vector<std::string> commands;
    for (int i = 0; i < count; ++i) {
        // Entry i's click lies at firstClick + spacing * i, e.g. 4410, 4474, 4538 for spacing 64;
        // the name holds that frame and the length, so entries with equal clicks share one file.
        const long at = firstClick + spacing * i;
        const std::string stem = dir + "/click" + std::to_string(at) + "-" + std::to_string(frames);
        files[size_t(i)].path = stem + ".mp3";
        // A click at or past the end is never generated, yet its path is still returned.
        if (exists(stem + ".mp3") || at >= frames)
            continue;
        writeClickWav(stem + ".wav", frames, at);
        commands.push_back("ffmpeg -nostdin -y -loglevel error -i " + stem + ".wav -c:a libmp3lame -b:a 128k " + stem +
                           ".tmp.mp3 && mv " + stem + ".tmp.mp3 " + stem + ".mp3; rm -f " + stem + ".wav");
    }
    runAll(commands);
    // Where each click lies, as ffmpeg decodes it; cached beside the file.
    for (auto &f : files) {
        // The .click cache holds "frame peak"; when it is missing or unreadable ffmpeg decodes the
        // file, and the result is cached only if a click was found.
        std::ifstream cached(f.path + ".click");
        if (cached >> f.clickFrame >> f.peak)
            continue;
        if (locateClick(f.path, f.clickFrame, f.peak))
            std::ofstream(f.path + ".click") << f.clickFrame << ' ' << f.peak << '\n';
    }
    return files;
}

// Writes v little-endian in the given number of bytes, whatever the host byte order.
static void put(std::ofstream &f, uint32_t v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        f.put(char((v >> (8 * i)) & 0xff));
}

void writeToneWav(const std::string &path, int frames, double frequency, int offset)
{
    std::ofstream f(path, std::ios::binary);
    const uint32_t data = uint32_t(frames) * 4;
    f.write("RIFF", 4);
    put(f, 36 + data, 4);
    f.write("WAVEfmt ", 8);
    put(f, 16, 4);
    put(f, 1, 2);
    put(f, 2, 2);
    put(f, 44100, 4);
    put(f, 44100 * 4, 4);
    put(f, 4, 2);
    put(f, 16, 2);
    f.write("data", 4);
    put(f, data, 4);
    for (int i = 0; i < frames; ++i) {
        // A sine of amplitude 8000 shifted by offset, written identically to both channels.
        const auto v = int16_t(std::lround(8000 * std::sin(2 * M_PI * frequency * i / 44100)) + offset);
        put(f, uint16_t(v), 2);
        put(f, uint16_t(v), 2);
    }
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

long residentKiB()
{
    // Returns VmRSS in kB, or -1 when no such line can be read.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    }
    return -1;
}

// The command goes into a mkstemp file and runs as "sh file", so it is never quoted into another
// command line; a short write makes the invocation "false", and a failed mkstemp leaves path_
// empty.
ShellScript::ShellScript(const std::string &command)
{
    char path[] = "/tmp/chorus-bench-command.XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return;
    path_ = path;
    const std::string text = command + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    invocation_ = written ? "sh " + path_ : "false";
}

ShellScript::~ShellScript()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

int run(const std::string &command)
{
    const ShellScript script(command);
    const int status = std::system(script.invocation().c_str());
    // The command's exit status, or -1 when the shell did not exit normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ChildRun runMeasured(const std::string &command)
{
    ChildRun result;
    // A child's peak memory starts from its parent's, which a fork copies, so
    // the peak comes from GNU time, whose own child starts small.
    char peakFile[] = "/tmp/chorus-bench-peak.XXXXXX";
    const int fd = mkstemp(peakFile);
    if (fd < 0)
        return result;
    close(fd);
    const ShellScript script(command);
    // GNU time's %M writes the peak resident size in KiB to the file.
    const std::string measured = std::string("/usr/bin/time -f %M -o ") + peakFile + " " + script.invocation();
    const auto w0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", measured.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid < 0)
        return result;
    int status = 0;
    rusage u{};
    // wait4 returns this child's rusage, which also counts the descendants it waited for, here
    // time and the command.
    wait4(pid, &status, 0, &u);
    result.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - w0).count();
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.cpu =
        double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    std::ifstream peak(peakFile);
    std::string line, last;
    while (std::getline(peak, line)) // a failing command's notice comes first
        last = line;
    // Only the last line is read: a file holding a notice line and then 51234 gives 51234.
    result.maxRssKiB = std::atol(last.c_str());
    ::unlink(peakFile);
    return result;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    // Even counts average the middle two, so {1, 2, 3, 4} gives 2.5; an empty list gives 0.
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

// In each run, subtracts the short command's CPU from the long one's, so what both share drops
// out; returns the median difference, or -1 as soon as either command exits nonzero.
double peerWorkCpu(const std::string &longCommand, const std::string &shortCommand, int runs)
{
    std::vector<double> work;
    for (int i = 0; i < runs; ++i) {
        const ChildRun a = runMeasured(longCommand);
        const ChildRun b = runMeasured(shortCommand);
        if (a.exitCode != 0 || b.exitCode != 0) {
            std::fprintf(stderr, "peer failed (exit %d / %d): %s\n", a.exitCode, b.exitCode, longCommand.c_str());
            return -1;
        }
        work.push_back(a.cpu - b.cpu);
    }
    return median(work);
}

BusyLoad::BusyLoad(int processes)
{
    for (int i = 0; i < processes; ++i) {
        const pid_t pid = fork();
        // The child spins forever and never leaves the constructor; only the parent records pids,
        // and a failed fork is skipped.
        if (pid == 0) {
            volatile unsigned long spin = 0;
            for (;;)
                spin = spin + 1;
        }
        if (pid > 0)
            children_.push_back(pid);
    }
}

BusyLoad::~BusyLoad()
{
    for (pid_t pid : children_)
        kill(pid, SIGKILL);
    for (pid_t pid : children_)
        waitpid(pid, nullptr, 0);
}

std::vector<audio::VoiceId> openVoices(audio::Engine &engine, const std::vector<std::string> &files, size_t count,
                                       bool loop)
{
    std::vector<audio::VoiceId> ids;
    ids.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        ids.push_back(engine.createVoice());
        if (loop)
            engine.setLoop(ids.back(), true);
        // Files are used in turn: 5 voices on 2 files get files 0, 1, 0, 1, 0; looping is set
        // before open.
        engine.open(ids.back(), files[i % files.size()]);
    }
    return ids;
}

std::string gstreamerMix(const std::vector<std::string> &files, const std::string &sink)
{
    // One audiomixer pipeline with a decoding branch per file linked to the mixer m; paths are
    // single-quoted for the shell, and output is discarded.
    std::string c = "gst-launch-1.0 -q audiomixer name=m ! audioconvert ! "
                    "audio/x-raw,format=F32LE,rate=44100,channels=2 ! " +
                    sink;
    for (const auto &f : files)
        c += " filesrc location='" + f + "' ! mpegaudioparse ! mpg123audiodec ! audioconvert ! audioresample ! m.";
    return c + " >/dev/null";
}

std::string ffmpegAmix(const std::vector<std::string> &files, const std::string &output)
{
    std::string c = "ffmpeg -nostdin -loglevel error -filter_complex_threads 1";
    for (const auto &f : files)
        c += " -threads 1 -i '" + f + "'";
    c += " -filter_complex amix=inputs=" + std::to_string(files.size()) + ":normalize=0:dropout_transition=0 " + output;
    return c;
}

} // namespace bench
