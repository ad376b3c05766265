#include "Signal.h"

#include "audio/Engine.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace bench {

std::string monitorSource()
{
    if (!std::getenv("PULSE_SERVER"))
        return {};
    const char *sink = std::getenv("CHORUS_TEST_SINK");
    return std::string(sink ? sink : "nul") + ".monitor";
}

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

Recorder::Recorder(const std::string &source)
{
    int fds[2];
    if (source.empty() || pipe(fds) != 0)
        return;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execlp("parec", "parec", "-d", source.c_str(), "--format=float32le", "--rate=44100", "--channels=2", "--raw",
               "--latency-msec=10", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    reader_ = std::thread([this, fd = fds[0]] { readLoop(fd); });
}

Recorder::~Recorder() { stop(); }

namespace {
double threadCpu(pthread_t thread)
{
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}
} // namespace

double Recorder::ownCpu()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (finalCpu_ >= 0 || !reader_.joinable())
        return std::max(finalCpu_, 0.0);
    return threadCpu(reader_.native_handle());
}

void Recorder::readLoop(int fd)
{
    std::vector<char> buffer(1 << 16);
    {
        // Room for a minute up front: growing a long recording copies it
        // over and over, on the clock of whatever the bench is timing.
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.reserve(size_t(60 * kRate) * 2 * sizeof(float));
    }
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        const double t = now();
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.insert(bytes_.end(), buffer.data(), buffer.data() + n);
        best_ = std::min(best_, t - double(bytes_.size() / (2 * sizeof(float))) / kRate);
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    finalCpu_ = threadCpu(pthread_self());
}

size_t Recorder::framesSoFar()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size() / (2 * sizeof(float));
}

void Recorder::stop()
{
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    reader_.join();
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    const size_t whole = bytes_.size() / (2 * sizeof(float)) * (2 * sizeof(float));
    samples_.resize(whole / sizeof(float));
    std::memcpy(samples_.data(), bytes_.data(), whole);
    bytes_.clear();
    bytes_.shrink_to_fit();
    // With CHORUS_BENCH_KEEP set to a folder, every recording is kept there
    // (raw float32 stereo) to listen to or look at.
    if (const char *keep = std::getenv("CHORUS_BENCH_KEEP")) {
        static int counter = 0;
        const std::string path = std::string(keep) + "/recording" + std::to_string(++counter) + ".f32";
        if (FILE *f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(samples_.data(), sizeof(float), samples_.size(), f);
            std::fclose(f);
        }
    }
}

double Recorder::timeOfFrameZero() const { return best_; }

namespace {
float magnitude(const std::vector<float> &x, size_t frame)
{
    return std::max(std::fabs(x[2 * frame]), std::fabs(x[2 * frame + 1]));
}
} // namespace

std::vector<long> clickPeaks(const std::vector<float> &interleaved, float threshold, long deadZone, size_t from)
{
    std::vector<long> peaks;
    const size_t frames = interleaved.size() / 2;
    for (size_t n = from; n < frames; ++n) {
        if (magnitude(interleaved, n) < threshold)
            continue;
        size_t best = n;
        const size_t end = std::min(frames, n + size_t(deadZone));
        for (size_t k = n; k < end; ++k) {
            if (magnitude(interleaved, k) > magnitude(interleaved, best))
                best = k;
        }
        peaks.push_back(long(best));
        n = end;
    }
    return peaks;
}

StartsFound startsFromClicks(const std::vector<float> &interleaved, const std::vector<ClickFile> &files, long spacing,
                             float gain, size_t from)
{
    StartsFound found;
    found.start.assign(files.size(), -1);
    if (files.empty())
        return found;
    float weakest = files[0].peak;
    for (const auto &f : files)
        weakest = std::min(weakest, f.peak);
    const float threshold = 0.5f * gain * weakest;
    const long half = std::max<long>(1, spacing / 2);
    const std::vector<long> first = clickPeaks(interleaved, threshold, half, from);
    if (first.empty()) {
        found.missing = int(files.size());
        return found;
    }
    const long origin = first.front() - files[0].clickFrame;
    const long frames = long(interleaved.size() / 2);
    long lo = 0, hi = 0;
    bool any = false;
    for (size_t i = 0; i < files.size(); ++i) {
        const long expected = origin + files[i].clickFrame;
        long best = -1;
        float bestLevel = threshold;
        for (long n = std::max(0L, expected - half); n < std::min(frames, expected + half); ++n) {
            if (magnitude(interleaved, size_t(n)) >= bestLevel) {
                bestLevel = magnitude(interleaved, size_t(n));
                best = n;
            }
        }
        if (best < 0) {
            ++found.missing;
            continue;
        }
        const long start = best - files[i].clickFrame;
        found.start[i] = start;
        lo = any ? std::min(lo, start) : start;
        hi = any ? std::max(hi, start) : start;
        any = true;
    }
    found.first = any ? lo : -1;
    found.skew = found.missing ? -1 : hi - lo;
    return found;
}

std::vector<std::pair<size_t, size_t>> silentRuns(const std::vector<float> &interleaved, size_t from, size_t to,
                                                  size_t minimum)
{
    std::vector<std::pair<size_t, size_t>> found;
    to = std::min(to, interleaved.size() / 2);
    size_t run = 0;
    for (size_t n = from; n <= to; ++n) {
        const bool silent = n < to && interleaved[2 * n] == 0.0f && interleaved[2 * n + 1] == 0.0f;
        if (silent) {
            ++run;
        } else {
            if (run >= minimum)
                found.emplace_back(n - run, run);
            run = 0;
        }
    }
    return found;
}

OutputWatch::OutputWatch(const audio::Engine &engine, long lateFrames)
    : engine_(engine), lateFrames_(lateFrames), thread_([this] { loop(); })
{
}

OutputWatch::~OutputWatch() { stop(); }

void OutputWatch::stop()
{
    if (!thread_.joinable())
        return;
    stop_.store(true);
    thread_.join();
}

void OutputWatch::loop()
{
    double peak = -1e300;
    bool behind = false;
    while (!stop_.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(4));
        const double lead = double(engine_.framesRendered()) - now() * kRate;
        peak = std::max(peak, lead);
        const long lag = long(peak - lead);
        if (lag > worst_.load())
            worst_.store(lag);
        if (lag > lateFrames_) {
            if (!behind)
                late_.fetch_add(1);
            behind = true;
            // The device goes on from where it is now: measure the next
            // stall from here.
            peak = lead;
        } else if (lag < lateFrames_ / 4) {
            behind = false;
        }
    }
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    cpu_.store(double(ts.tv_sec) + double(ts.tv_nsec) / 1e9);
}

} // namespace bench
