/*
 * Keeps what a failing run has to report and writes it out on a crash or a hang with plain system
 * calls. Before each batch setRunning stores its description in a fixed buffer, along with the
 * folders to keep. A fatal signal, the sanitizer's death callback or the Watchdog thread then
 * prints it, copies the inputs with keepInputs and prints the summary, but claimDeath lets only
 * the first of them report. Tally is one shared set of atomic counters.
 */
#include "Report.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
// Set when GCC or Clang builds with the address sanitizer, each having its own way to tell.
#define CHORUS_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHORUS_FUZZ_ASAN 1
#endif
#endif
#ifdef CHORUS_FUZZ_ASAN
#include <sanitizer/common_interface_defs.h>
#endif

namespace fuzz {

namespace {

// A fixed array, so the crash path reads it without allocating; it holds at most 65535 characters
// and the terminator.
char g_running[1 << 16];
std::vector<std::string> g_inputDirs;
std::string g_keepTarget;
// Becomes true at the first claimDeath and never goes back.
std::atomic<bool> g_dying{false};

void writeAll(const char *text, size_t n)
{
    // write may take only part of the text, so this loops; it gives up on an error or a zero
    // return.
    while (n > 0) {
        const ssize_t w = ::write(2, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= size_t(w);
    }
}

void copyFile(const std::string &from, const std::string &to)
{
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    // Created 0600; if either open fails nothing is copied, but whichever did open is still
    // closed.
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    char buf[65536];
    ssize_t n;
    while (in >= 0 && out >= 0 && (n = ::read(in, buf, sizeof buf)) > 0) {
        // A short write stops the copy and leaves a partial file.
        if (::write(out, buf, size_t(n)) != n)
            break;
    }
    if (in >= 0)
        ::close(in);
    if (out >= 0)
        ::close(out);
}

// Plain files are copied (sparse giants are described instead), links
// made again, pipes and sockets described in `notes`.
void copyTree(const std::string &from, const std::string &to, std::string &notes)
{
    ::mkdir(to.c_str(), 0700);
    DIR *d = ::opendir(from.c_str());
    if (!d)
        return;
    while (dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string src = from + "/" + name, dst = to + "/" + name;
        struct stat st {};
        if (::lstat(src.c_str(), &st) != 0)
            continue;
        // Regular files over 64 MiB fall through to the last branch and are described as sparse
        // files with their size.
        if (S_ISREG(st.st_mode) && st.st_size <= (off_t(64) << 20)) {
            copyFile(src, dst);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            // One byte is left for the terminator, so a target of 4095 bytes or more is cut short.
            const ssize_t n = ::readlink(src.c_str(), target, sizeof target - 1);
            if (n > 0) {
                target[n] = 0;
                // A note is written only when the link cannot be made again.
                if (::symlink(target, dst.c_str()) != 0)
                    notes += dst + ": link to " + target + "\n";
            }
        } else if (S_ISDIR(st.st_mode)) {
            copyTree(src, dst, notes);
        } else {
            notes += src + ": " +
                     (S_ISFIFO(st.st_mode)   ? std::string("named pipe")
                      : S_ISSOCK(st.st_mode) ? std::string("socket")
                      : S_ISREG(st.st_mode)  ? "sparse file of " + std::to_string(st.st_size) + " bytes"
                                             : std::string("special file")) +
                     "\n";
        }
    }
    ::closedir(d);
}

void reportDeath()
{
    // A fatal signal and the sanitizer's callback can both get here; only the first goes on.
    if (!claimDeath())
        return;
    writeText("\nCRASH while running:\n");
    writeText(g_running);
    keepInputs();
    printSummary(1);
}

// After the report the default action is restored and the signal raised again, so the process
// still ends by the same signal.
void onFatalSignal(int sig)
{
    reportDeath();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

Tally &tally()
{
    static Tally t;
    return t;
}

void writeText(const char *text) { writeAll(text, std::strlen(text)); }

void printSummary(uint64_t crashes)
{
    const Tally &t = tally();
    // Measured from the Tally's construction, that is from the first call to tally().
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t.began).count();
    char line[512];
    std::snprintf(line, sizeof line,
                  "fuzz: %llu inputs (%llu voices in %llu batches, %.1f s of audio), %llu crashes, %llu hangs, "
                  "%llu batches with bad output, %llu known-fault draws skipped, %.1f s\n",
                  (unsigned long long)t.inputs.load(), (unsigned long long)t.voices.load(),
                  (unsigned long long)t.batches.load(), double(t.frames.load()) / 44100.0,
                  (unsigned long long)crashes, (unsigned long long)t.hangs.load(),
                  (unsigned long long)t.badOutput.load(), (unsigned long long)t.skipped.load(), elapsed);
    writeText(line);
}

void setRunning(const std::string &description, std::vector<std::string> inputDirs, std::string keepTarget)
{
    // Longer descriptions are cut: a 70000-character one keeps its first 65535.
    const size_t n = std::min(description.size(), sizeof g_running - 1);
    std::memcpy(g_running, description.data(), n);
    g_running[n] = 0;
    g_inputDirs = std::move(inputDirs);
    g_keepTarget = std::move(keepTarget);
}

const char *runningText() { return g_running; }

void keepInputs()
{
    // With no keep target nothing is copied and no README is written.
    if (g_keepTarget.empty())
        return;
    ::mkdir(g_keepTarget.c_str(), 0700);
    std::string notes;
    for (size_t i = 0; i < g_inputDirs.size(); ++i)
        copyTree(g_inputDirs[i], g_keepTarget + "/" + std::to_string(i), notes);
    const std::string readme = g_keepTarget + "/README.txt";
    const int fd = ::open(readme.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // The README holds the batch description, then whatever could not be copied.
        const std::string text = std::string(g_running) + (notes.empty() ? "" : "\nNot copied:\n" + notes);
        if (::write(fd, text.data(), text.size()) < 0)
            writeText("cannot write the report beside the kept inputs\n");
        ::close(fd);
    }
    writeText(("kept in " + g_keepTarget + "\n").c_str());
}

bool claimDeath() { return !g_dying.exchange(true); }

void installCrashReport()
{
#ifdef CHORUS_FUZZ_ASAN
    // The sanitizer reports memory faults itself, then calls back.
    __sanitizer_set_death_callback(reportDeath);
    // Under the address sanitizer only SIGILL and SIGABRT get this handler; memory faults come
    // through the death callback.
    const int fatal[] = {SIGILL, SIGABRT};
#else
    const int fatal[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#endif
    for (int sig : fatal) {
        struct sigaction sa {};
        sa.sa_handler = onFatalSignal;
        // SA_RESETHAND restores the default after the first delivery, and SA_NODEFER lets the
        // handler's own raise go through at once.
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(sig, &sa, nullptr);
    }
}

// ---------------------------------------------------------------- watchdog

Watchdog::Watchdog(int timeoutMs) : timeoutMs_(timeoutMs), thread_([this] { run(); }) {}

// quit_ is set under the lock so that run sees it, and notify_all wakes it before its 50 ms wait
// ends.
Watchdog::~Watchdog()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void Watchdog::arm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The deadline counts from here, and rendered restarts at 0 for each batch.
    armedAt_ = std::chrono::steady_clock::now();
    armed_ = true;
    rendered = 0;
    phase_ = "starting the batch";
}

void Watchdog::disarm()
{
    std::lock_guard<std::mutex> lock(mutex_);
    armed_ = false;
}

void Watchdog::phase(const std::string &what)
{
    std::lock_guard<std::mutex> lock(mutex_);
    phase_ = what;
}

void Watchdog::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!quit_) {
        // The lock is released while waiting and wakes at least every 50 ms, so a hang is caught
        // within about 50 ms of the timeout.
        cv_.wait_for(lock, std::chrono::milliseconds(50));
        if (!armed_)
            continue;
        const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - armedAt_).count();
        // With a timeout of 20000 ms, 19.98 s held goes on waiting and 20.03 s is reported.
        if (held * 1000.0 < timeoutMs_)
            continue;
        // A crash is already being reported, so this thread just stops.
        if (!claimDeath())
            return;
        // Called with mutex_ held, so beforeReport must not call arm, disarm or phase.
        if (beforeReport)
            beforeReport();
        char line[256];
        std::snprintf(line, sizeof line, "\nHANG: no progress for %.1f s while %s, after %lld frames\n", held,
                      phase_.c_str(), (long long)rendered.load());
        writeText(line);
        writeText(g_running);
        keepInputs();
        tally().hangs.fetch_add(1);
        // The process ends right after with _exit(3), so no destructor or exit handler runs.
        printSummary(0);
        ::_exit(3);
    }
}

} // namespace fuzz
