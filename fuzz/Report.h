#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fuzz {

// What the summary line counts. Shared with the watchdog and the crash path.
struct Tally {
    std::atomic<uint64_t> inputs{0}, voices{0}, batches{0}, hangs{0}, badOutput{0}, skipped{0};
    std::atomic<int64_t> frames{0}; // mixed output, in frames at 44.1 kHz
    std::chrono::steady_clock::time_point began = std::chrono::steady_clock::now();
};
Tally &tally();

// To standard error with plain system calls: this also runs on the way down.
void writeText(const char *text);
void printSummary(uint64_t crashes);

// A crash ends the process from inside a sanitizer or a signal handler, so
// what it has to print and keep is made ready before each batch: the
// batch's description, its input folders, and where to copy them (none when
// keepTarget is empty).
void setRunning(const std::string &description, std::vector<std::string> inputDirs, std::string keepTarget);
const char *runningText();
void keepInputs();
// Prints the running batch when a sanitizer or a fatal signal ends the process.
void installCrashReport();
// True for the first caller only: a hang and a crash do not both report.
bool claimDeath();

// Ends the process when a batch takes longer than its deadline, printing
// the batch, what it was doing and how far the output got, and keeping
// its inputs: whatever the engine holds may be stuck, so nothing unwinds.
class Watchdog {
public:
    explicit Watchdog(int timeoutMs);
    ~Watchdog();
    Watchdog(const Watchdog &) = delete;
    Watchdog &operator=(const Watchdog &) = delete;

    void arm();
    void disarm();
    void phase(const std::string &what);
    std::atomic<int64_t> rendered{0};
    // Runs before the report: gives back file descriptors a batch held down.
    std::function<void()> beforeReport;

private:
    void run();

    const int timeoutMs_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool armed_ = false;
    std::chrono::steady_clock::time_point armedAt_;
    std::string phase_;
    std::thread thread_;
};

} // namespace fuzz
