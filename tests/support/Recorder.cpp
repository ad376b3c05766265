/*
 * Records a sound source by running parec as a child process that writes into a pipe, which a
 * reader thread drains into a byte buffer. The constructor forks and starts the thread. readLoop
 * appends each piece under `mutex_` and narrows the estimate of when frame 0 was played. stop ends
 * parec, joins the thread, reaps the child and turns the bytes into whole float samples. `ownCpu`
 * and `framesSoFar` may be called from the test thread while recording, so they take the same
 * mutex as the reader.
 */
#include "support/Recorder.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testenv {

namespace {

double monotonicNow()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Answers 0 when the thread's CPU clock cannot be found or read, so a failed query counts as no
// CPU used.
double threadCpu(pthread_t thread)
{
    clockid_t clock;
    timespec t{};
    if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

constexpr size_t kFrameBytes = 2 * sizeof(float);

} // namespace

std::string monitorSource()
{
    // Without a sound server in the environment there is nothing to record, and the empty source
    // makes the Recorder constructor do nothing.
    if (!std::getenv("PULSE_SERVER"))
        return {};
    const char *sink = std::getenv("CHORUS_TEST_SINK");
    return std::string(sink ? sink : "nul") + ".monitor";
}

Recorder::Recorder(const std::string &source)
{
    int fds[2];
    if (source.empty() || pipe(fds) != 0)
        return;
    const pid_t pid = fork();
    // In the child, stdout becomes the pipe's write end, so parec's raw samples go to the parent.
    // `_exit` rather than `exit` keeps a failed exec from running the parent's exit-time cleanup
    // in the copy.
    if (pid == 0) {
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        close(fds[1]);
        execlp("parec", "parec", "-d", source.c_str(), "--format=float32le", "--rate=44100", "--channels=2", "--raw",
               "--latency-msec=10", static_cast<char *>(nullptr));
        _exit(127);
    }
    // The parent must drop its write end. Otherwise the pipe never reports end-of-file after parec
    // exits, and readLoop and stop would hang.
    close(fds[1]);
    // When fork fails, `pid_` stays -1, so `started()` is false and `stop()` returns at once.
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    pid_ = pid;
    reader_ = std::thread([this, fd = fds[0]] { readLoop(fd); });
}

Recorder::~Recorder() { stop(); }

double Recorder::ownCpu()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Once the reader has ended, its own last reading is returned. A recorder that never started
    // has no joinable thread and reports 0.
    if (finalCpu_ >= 0 || !reader_.joinable())
        return std::max(finalCpu_, 0.0);
    return threadCpu(reader_.native_handle());
}

void Recorder::readLoop(int fd)
{
    std::vector<char> buffer(1 << 16);
    {
        // Room for a minute up front: growing a long recording copies it
        // over and over, on the clock of whatever is being timed.
        std::lock_guard<std::mutex> lock(mutex_);
        // At 44100 frames of 8 bytes each, this is 21,168,000 bytes.
        bytes_.reserve(size_t(60 * kRecordingRate) * kFrameBytes);
    }
    for (;;) {
        const ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        const double t = monotonicNow();
        std::lock_guard<std::mutex> lock(mutex_);
        bytes_.insert(bytes_.end(), buffer.data(), buffer.data() + n);
        // Subtracting the duration already received from the arrival time gives a candidate start
        // time. For example, 88200 frames (2 s) arriving at t = 10.05 give 8.05. The minimum is
        // kept because lateness only pushes candidates later. Integer division ignores a partial
        // trailing frame.
        best_ = std::min(best_, t - double(bytes_.size() / kFrameBytes) / kRecordingRate);
    }
    close(fd);
    std::lock_guard<std::mutex> lock(mutex_);
    // Read from inside the thread just before it exits, so the figure survives the join that makes
    // the handle unusable.
    finalCpu_ = threadCpu(pthread_self());
}

size_t Recorder::framesSoFar()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return bytes_.size() / kFrameBytes;
}

void Recorder::stop()
{
    // `pid_` is reset below, so a second stop, such as the one the destructor makes, does nothing.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // The reader ends when parec's exit closes the pipe. Joining first means `bytes_` is no longer
    // touched by another thread below.
    reader_.join();
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
    // Drops a trailing partial frame: 1003 bytes become 1000, which is 250 floats.
    const size_t whole = bytes_.size() / kFrameBytes * kFrameBytes;
    samples_.resize(whole / sizeof(float));
    std::memcpy(samples_.data(), bytes_.data(), whole);
    bytes_.clear();
    bytes_.shrink_to_fit();
    if (const char *keep = std::getenv("CHORUS_BENCH_KEEP")) {
        // The counter is shared by every Recorder in the process, so the files are numbered 1, 2,
        // 3 in stop order.
        static int counter = 0;
        const std::string path = std::string(keep) + "/recording" + std::to_string(++counter) + ".f32";
        if (FILE *f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(samples_.data(), sizeof(float), samples_.size(), f);
            std::fclose(f);
        }
    }
}

double Recorder::timeOfFrameZero() const { return best_; }

} // namespace testenv
