// The hostile-media driver: feeds generated and damaged files to the engine,
// a few voices at a time, through the offline renderer, and fails on a
// crash (the sanitizers end the process), a hang (the watchdog ends it) or
// output that is not finite or leaves full scale.
//
//     fuzz_media --corpus DIR [--seed N] [--count N] [--loop on|off|both]
//                [--batch N] [--seconds S] [--timeout-ms N] [--keep DIR]
//                [--known FILE] [--kinds PATTERN] [--batch-index K]
//                [--replay RECIPE]... [--replay-file FILE] [--list-kinds]
//
// Every input follows from a 64-bit seed; a report prints the recipe
// (kind@seed) that rebuilds it, and the command that replays its batch.
#include "Corpus.h"
#include "Inputs.h"
#include "Probe.h"
#include "Rng.h"

#include "audio/Engine.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define CHORUS_FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CHORUS_FUZZ_ASAN 1
#endif
#endif

#ifdef CHORUS_FUZZ_ASAN
#include <sanitizer/common_interface_defs.h>
// Stop at the first fault, and keep one hostile file from taking the
// machine's memory: an allocation of a gigabyte for a few seconds of audio
// is a fault too.
extern "C" const char *__asan_default_options()
{
    return "halt_on_error=1:detect_leaks=1:max_allocation_size_mb=1024:hard_rss_limit_mb=6144:"
           "allocator_may_return_null=0:print_summary=1";
}
extern "C" const char *__ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
// libxml2 (behind the DASH demuxer) keeps state per thread that it frees
// only when the program calls its clean-up, which a library user cannot
// do safely while other code may still use it.
extern "C" const char *__lsan_default_suppressions() { return "leak:libxml2.so\n"; }
#endif

namespace fs = std::filesystem;
using namespace fuzz;

namespace {

enum class LoopMode { Off, On, Both };

struct Options {
    std::string corpus;
    uint64_t seed = 1;
    uint64_t count = 1000;
    LoopMode loop = LoopMode::Both;
    int batch = 4;
    double seconds = 2.0;
    int timeoutMs = 20000;
    std::string keep;
    std::string known;
    std::vector<std::string> kinds; // only inputs of these kinds
    int64_t batchIndex = -1;
    uint64_t firstBatch = 0;
    std::string progress;
    std::vector<std::string> replay;
    std::string work;
    double fdLimitRate = 0.03;
    bool verbose = false;
};

// ---------------------------------------------------------------- reporting
//
// A crash ends the process from inside a sanitizer or a signal handler, so
// what it has to print is kept ready as plain text before each batch.

std::atomic<uint64_t> g_inputs{0}, g_voices{0}, g_batches{0}, g_hangs{0}, g_badOutput{0}, g_skipped{0};
std::atomic<int64_t> g_frames{0};
std::chrono::steady_clock::time_point g_began;
char g_report[1 << 16];
std::atomic<bool> g_dying{false};
std::vector<std::string> g_keepSources; // input folders of the current batch
std::string g_keepTarget;

void writeAll(const char *text, size_t n)
{
    while (n > 0) {
        const ssize_t w = ::write(2, text, n);
        if (w <= 0)
            return;
        text += w;
        n -= size_t(w);
    }
}

void writeText(const char *text) { writeAll(text, std::strlen(text)); }

void printSummary(uint64_t crashes)
{
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - g_began).count();
    char line[512];
    std::snprintf(line, sizeof line,
                  "fuzz: %llu inputs (%llu voices in %llu batches, %.1f s of audio), %llu crashes, %llu hangs, "
                  "%llu batches with bad output, %llu known-fault draws skipped, %.1f s\n",
                  (unsigned long long)g_inputs.load(), (unsigned long long)g_voices.load(),
                  (unsigned long long)g_batches.load(), double(g_frames.load()) / 44100.0,
                  (unsigned long long)crashes, (unsigned long long)g_hangs.load(),
                  (unsigned long long)g_badOutput.load(), (unsigned long long)g_skipped.load(), elapsed);
    writeText(line);
}

// Plain system calls only: this also runs on the way down from a crash.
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
        if (S_ISREG(st.st_mode) && st.st_size <= (off_t(64) << 20)) {
            const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
            const int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            char buf[65536];
            ssize_t n;
            while (in >= 0 && out >= 0 && (n = ::read(in, buf, sizeof buf)) > 0) {
                if (::write(out, buf, size_t(n)) != n)
                    break;
            }
            if (in >= 0)
                ::close(in);
            if (out >= 0)
                ::close(out);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(src.c_str(), target, sizeof target - 1);
            if (n > 0) {
                target[n] = 0;
                if (::symlink(target, dst.c_str()) != 0)
                    notes += dst + ": link to " + target + "\n";
            }
        } else if (S_ISDIR(st.st_mode)) {
            copyTree(src, dst, notes);
        } else {
            notes += name + ": " +
                     (S_ISFIFO(st.st_mode)   ? "named pipe"
                      : S_ISSOCK(st.st_mode) ? "socket"
                      : S_ISREG(st.st_mode)  ? "regular file of " + std::to_string(st.st_size) + " bytes (sparse)"
                                             : "special file") +
                     "\n";
        }
    }
    ::closedir(d);
}

void keepInputs()
{
    if (g_keepTarget.empty())
        return;
    ::mkdir(g_keepTarget.c_str(), 0700);
    std::string notes;
    for (size_t i = 0; i < g_keepSources.size(); ++i)
        copyTree(g_keepSources[i], g_keepTarget + "/" + std::to_string(i), notes);
    const std::string readme = g_keepTarget + "/README.txt";
    const int fd = ::open(readme.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        const std::string text = std::string(g_report) + (notes.empty() ? "" : "\nNot copied:\n" + notes);
        if (::write(fd, text.data(), text.size()) < 0) {
        }
        ::close(fd);
    }
    writeText(("kept in " + g_keepTarget + "\n").c_str());
}

void reportDeath()
{
    if (g_dying.exchange(true))
        return;
    writeText("\nCRASH while running:\n");
    writeText(g_report);
    keepInputs();
    printSummary(1);
}

void onFatalSignal(int sig)
{
    reportDeath();
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// ---------------------------------------------------------------- watchdog

class Watchdog {
public:
    explicit Watchdog(int timeoutMs) : timeoutMs_(timeoutMs), thread_([this] { run(); }) {}
    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void arm()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armedAt_ = std::chrono::steady_clock::now();
        armed_ = true;
        rendered = 0;
        phase_ = "starting the batch";
    }
    void disarm()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        armed_ = false;
    }
    void phase(const std::string &what)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        phase_ = what;
    }
    // Called when a batch runs over: anything the engine holds may be stuck,
    // so report and leave without unwinding.
    std::function<void()> restoreLimits;

private:
    void run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!quit_) {
            cv_.wait_for(lock, std::chrono::milliseconds(50));
            if (!armed_)
                continue;
            const double held = std::chrono::duration<double>(std::chrono::steady_clock::now() - armedAt_).count();
            if (held * 1000.0 < timeoutMs_)
                continue;
            if (g_dying.exchange(true))
                return;
            if (restoreLimits)
                restoreLimits();
            char line[256];
            std::snprintf(line, sizeof line, "\nHANG: no progress for %.1f s while %s, after %lld frames\n", held,
                          phase_.c_str(), (long long)rendered.load());
            writeText(line);
            writeText(g_report);
            keepInputs();
            g_hangs.fetch_add(1);
            printSummary(0);
            ::_exit(3);
        }
    }

public:
    std::atomic<int64_t> rendered{0};

private:
    const int timeoutMs_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool quit_ = false;
    bool armed_ = false;
    std::chrono::steady_clock::time_point armedAt_;
    std::string phase_;
    std::thread thread_;
};

// ---------------------------------------------------------------- known faults

struct KnownFaults {
    std::vector<std::string> patterns;
    bool probes = false; // some pattern asks for what FFmpeg sees in a file

    bool load(const std::string &path, std::string &error)
    {
        std::ifstream in(path);
        if (!in) {
            error = "cannot read " + path;
            return false;
        }
        std::string line;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find('#'));
            const auto b = line.find_first_not_of(" \t");
            if (b == std::string::npos)
                continue;
            const auto e = line.find_last_not_of(" \t\r");
            patterns.push_back(line.substr(b, e - b + 1));
            probes = probes || patterns.back().rfind("trait:", 0) == 0;
        }
        return true;
    }
    bool matches(const std::string &kind) const
    {
        for (const auto &p : patterns) {
            if (::fnmatch(p.c_str(), kind.c_str(), 0) == 0)
                return true;
        }
        return false;
    }
};

bool anyMatch(const std::vector<std::string> &patterns, const std::string &kind)
{
    for (const auto &p : patterns) {
        if (::fnmatch(p.c_str(), kind.c_str(), 0) == 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- batches

struct Planned {
    uint64_t seed;
    std::string forced;
    // A known fault or a kind left out is drawn again, so that a run skips
    // only those inputs and the rest stay the same. Replays are never redrawn.
    bool redraw = false;
};

struct Batch {
    std::string name;           // "batch 12" or "replay 3"
    std::string replayCommand;  // how to run this batch alone
    std::vector<Planned> inputs;
    Rng rng;                    // engine options and the control script
    bool scripted = true;       // random stops, reopens and the like while playing
    bool fdLimit = false;
    bool defaultEngine = false;
    // Voices per input and loop mode. A replay opens its file in several at
    // once, so that workers meet in the same demuxer as they do in a batch.
    int copies = 1;
};

class Driver {
public:
    Driver(const Options &options, const Corpus &corpus, const Workshop &workshop, const KnownFaults &known,
           Watchdog &watchdog, std::string argv0)
        : o_(options), corpus_(corpus), workshop_(workshop), known_(known), watchdog_(watchdog),
          argv0_(std::move(argv0))
    {
        watchdog_.restoreLimits = [this] { restoreFdLimit(); };
    }

    // False when the batch gave bad output (crashes and hangs never return).
    bool run(Batch &batch);
    std::string commonFlags() const;

private:
    struct Voice {
        audio::VoiceId id;
        size_t input;
        bool loop;
    };
    void describe(const Batch &batch, const std::vector<Input> &inputs, const audio::EngineOptions &eo,
                  int freeFds);
    void lowerFdLimit(int spare);
    void restoreFdLimit();
    void applyLive(Rng &rng, Input &in);
    bool check(const float *out, int frames, std::string &why);
    bool wanted(const std::string &kind) const;
    bool makeInput(const Planned &plan, const std::string &dir, Holdings &holdings, Input &made);

    const Options &o_;
    const Corpus &corpus_;
    const Workshop &workshop_;
    const KnownFaults &known_;
    Watchdog &watchdog_;
    std::string argv0_;
    rlimit savedLimit_{};
    std::atomic<bool> limited_{false};
};

std::string Driver::commonFlags() const
{
    std::string s = " --corpus " + o_.corpus;
    s += o_.loop == LoopMode::Both ? "" : o_.loop == LoopMode::On ? " --loop on" : " --loop off";
    if (o_.seconds != 2.0)
        s += " --seconds " + std::to_string(o_.seconds);
    return s;
}

void Driver::describe(const Batch &batch, const std::vector<Input> &inputs, const audio::EngineOptions &eo,
                      int freeFds)
{
    std::ostringstream s;
    s << batch.name << ": engine at " << eo.sampleRate << " Hz, " << eo.workers << " workers (0: one per core), ring "
      << eo.ringFrames << " frames";
    if (freeFds >= 0)
        s << ", only " << freeFds << " free file descriptors";
    s << "\n  run this batch again: " << batch.replayCommand << "\n";
    for (size_t i = 0; i < inputs.size(); ++i) {
        s << "  input " << i << ": " << inputs[i].recipe() << "\n      " << inputs[i].detail << "\n      "
          << inputs[i].path << "\n      alone: " << argv0_ << commonFlags() << " --replay " << inputs[i].recipe()
          << "\n";
    }
    const std::string text = s.str();
    const size_t n = std::min(text.size(), sizeof g_report - 1);
    std::memcpy(g_report, text.data(), n);
    g_report[n] = 0;
    if (o_.verbose)
        writeText(g_report);
}

void Driver::lowerFdLimit(int spare)
{
    int highest = 0;
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (dirent *e = ::readdir(d))
            highest = std::max(highest, std::atoi(e->d_name));
        ::closedir(d);
    }
    ::getrlimit(RLIMIT_NOFILE, &savedLimit_);
    rlimit low = savedLimit_;
    low.rlim_cur = rlim_t(highest + 1 + spare);
    if (::setrlimit(RLIMIT_NOFILE, &low) == 0)
        limited_ = true;
}

void Driver::restoreFdLimit()
{
    if (limited_.exchange(false))
        ::setrlimit(RLIMIT_NOFILE, &savedLimit_);
}

void Driver::applyLive(Rng &rng, Input &in)
{
    switch (in.live) {
    case Live::None:
        return;
    case Live::Vanish:
        ::unlink(in.path.c_str());
        break;
    case Live::Truncate: {
        struct stat st {};
        if (::stat(in.path.c_str(), &st) == 0 && ::truncate(in.path.c_str(), off_t(rng.below(uint64_t(st.st_size) + 1))) != 0) {
        }
        break;
    }
    case Live::Grow: {
        std::ofstream out(in.path, std::ios::binary | std::ios::app);
        out.write(in.liveBytes.data(), std::streamsize(in.liveBytes.size()));
        break;
    }
    case Live::Replace: {
        const std::string tmp = in.path + ".new";
        std::ofstream(tmp, std::ios::binary).write(in.liveBytes.data(), std::streamsize(in.liveBytes.size()));
        ::rename(tmp.c_str(), in.path.c_str());
        break;
    }
    case Live::Scribble: {
        const int fd = ::open(in.path.c_str(), O_WRONLY | O_CLOEXEC);
        struct stat st {};
        if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size > 0) {
            for (int i = 0; i < 64; ++i) {
                const uint64_t v = rng.next();
                if (::pwrite(fd, &v, 8, off_t(rng.below(uint64_t(st.st_size)))) < 0)
                    break;
            }
        }
        if (fd >= 0)
            ::close(fd);
        break;
    }
    }
    in.live = Live::None;
}

bool Driver::check(const float *out, int frames, std::string &why)
{
    for (int i = 0; i < frames * 2; ++i) {
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > 1.0f) {
            why = "sample " + std::to_string(i / 2) + " of a block is " + std::to_string(out[i]);
            return false;
        }
    }
    return true;
}

bool Driver::wanted(const std::string &kind) const
{
    return !known_.matches(kind) && (o_.kinds.empty() || anyMatch(o_.kinds, kind));
}

// False when the plan gives only known faults (a replay of one).
bool Driver::makeInput(const Planned &plan, const std::string &dir, Holdings &holdings, Input &made)
{
    uint64_t seed = plan.seed;
    for (int tries = 0; tries < 100000; ++tries, seed = mix64(seed)) {
        if (tries > 0 && !plan.redraw)
            return false;
        const std::string kind = workshop_.kindOf(seed, plan.forced);
        if (!wanted(kind)) {
            if (known_.matches(kind))
                g_skipped.fetch_add(1);
            continue;
        }
        std::error_code ec;
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        made = workshop_.make(seed, plan.forced, dir, holdings);
        if (known_.probes) {
            bool skip = false;
            for (const std::string &t : traitsOf(made.path))
                skip = skip || known_.matches("trait:" + t);
            if (skip) {
                g_skipped.fetch_add(1);
                continue;
            }
        }
        return true;
    }
    return false;
}

bool Driver::run(Batch &batch)
{
    Rng &rng = batch.rng;
    const std::string dir = o_.work + "/b" + std::to_string(g_batches.load());
    fs::create_directories(dir);

    bool ok = true;
    size_t made = 0;
    {
        Holdings holdings;
        std::vector<Input> inputs;
        g_keepSources.clear();
        for (size_t i = 0; i < batch.inputs.size(); ++i) {
            const std::string inDir = dir + "/" + std::to_string(inputs.size());
            Input in;
            if (makeInput(batch.inputs[i], inDir, holdings, in)) {
                inputs.push_back(std::move(in));
                g_keepSources.push_back(inDir);
            } else {
                std::fprintf(stderr, "note: %s skipped: a known engine fault\n", batch.name.c_str());
            }
        }
        made = inputs.size();
        if (inputs.empty()) {
            std::error_code ec;
            fs::remove_all(dir, ec);
            return true;
        }
        audio::EngineOptions eo;
        if (!batch.defaultEngine) {
            static const int rates[] = {44100, 44100, 44100, 48000, 22050, 8000, 96000, 192000};
            static const int rings[] = {2048, 8192, 8192, 65536};
            eo.sampleRate = rates[rng.below(8)];
            eo.workers = int(rng.below(4));
            eo.ringFrames = rings[rng.below(4)];
        }
        const int spare = batch.fdLimit ? int(rng.below(12)) : -1;
        describe(batch, inputs, eo, spare);
        g_keepTarget = o_.keep.empty() ? std::string() : o_.keep + "/" + batch.name.substr(0, batch.name.find(':'));
        for (char &c : g_keepTarget) {
            if (c == ' ')
                c = '-';
        }
        watchdog_.arm();

        std::vector<Voice> voices;
        std::vector<float> block(size_t(8192) * 2);
        {
            watchdog_.phase("starting the engine");
            audio::Engine engine(eo);
            if (spare >= 0)
                lowerFdLimit(spare);
            watchdog_.phase("opening the voices");
            for (size_t i = 0; i < inputs.size(); ++i) {
                for (int copy = 0; copy < 2 * batch.copies; ++copy) {
                    const bool loop = copy % 2 == 1;
                    if ((o_.loop == LoopMode::Off && loop) || (o_.loop == LoopMode::On && !loop))
                        continue;
                    const audio::VoiceId v = engine.createVoice();
                    engine.setLoop(v, loop);
                    if (batch.scripted && rng.chance(0.2))
                        engine.setGain(v, float(rng.range(0, 40)) / 10.0f);
                    engine.open(v, inputs[i].path);
                    voices.push_back({v, i, loop});
                    g_voices.fetch_add(1);
                }
            }
            // Together on one frame, on frames of their own, or some never started.
            std::vector<audio::VoiceId> all;
            for (const Voice &v : voices)
                all.push_back(v.id);
            const int how = batch.scripted ? int(rng.below(4)) : 0;
            if (how == 0) {
                engine.startAtFrame(all, -1);
            } else if (how == 1) {
                engine.startAtFrame(all, int64_t(rng.below(4096)));
            } else {
                int64_t frame = 0;
                for (const Voice &v : voices) {
                    if (how == 3 && rng.chance(0.3))
                        continue;
                    engine.startAtFrame({v.id}, frame);
                    frame += int64_t(rng.below(uint64_t(eo.sampleRate) / 4));
                }
            }
            std::vector<int64_t> liveAt(inputs.size(), -1);
            const int64_t total = int64_t(o_.seconds * eo.sampleRate);
            for (size_t i = 0; i < inputs.size(); ++i) {
                if (inputs[i].live != Live::None)
                    liveAt[i] = int64_t(rng.below(uint64_t(total / 2) + 1));
            }
            watchdog_.phase("rendering");
            int64_t done = 0;
            std::string why;
            while (done < total) {
                const int n = int(std::min<int64_t>(total - done, int64_t(1 + rng.skewed(8191))));
                engine.renderOffline(block.data(), n);
                if (ok && !check(block.data(), n, why)) {
                    ok = false;
                    writeText(("\nBAD OUTPUT at frame " + std::to_string(done) + ": " + why + "\n").c_str());
                    writeText(g_report);
                    keepInputs();
                }
                done += n;
                watchdog_.rendered = done;
                g_frames.fetch_add(int64_t(double(n) * 44100.0 / eo.sampleRate));
                for (size_t i = 0; i < inputs.size(); ++i) {
                    if (liveAt[i] >= 0 && done >= liveAt[i]) {
                        applyLive(rng, inputs[i]);
                        liveAt[i] = -1;
                    }
                }
                if (batch.scripted && rng.chance(0.03) && !voices.empty()) {
                    Voice &v = voices[size_t(rng.below(voices.size()))];
                    switch (rng.below(8)) {
                    case 0:
                        engine.stop(v.id);
                        break;
                    case 1:
                        engine.startAtFrame({v.id}, -1);
                        break;
                    case 2:
                        v.loop = !v.loop;
                        engine.setLoop(v.id, v.loop);
                        break;
                    case 3: // another file on a voice that may be playing
                        v.input = size_t(rng.below(inputs.size()));
                        engine.open(v.id, inputs[v.input].path);
                        if (rng.chance(0.5))
                            engine.startAtFrame({v.id}, -1);
                        break;
                    case 4:
                        engine.destroyVoice(v.id);
                        v.id = engine.createVoice();
                        engine.setLoop(v.id, v.loop);
                        engine.open(v.id, inputs[v.input].path);
                        engine.startAtFrame({v.id}, int64_t(done + int64_t(rng.below(2048))));
                        break;
                    case 5:
                        engine.collectGarbage();
                        (void)engine.stats();
                        (void)engine.startedAt(v.id);
                        break;
                    case 6:
                        engine.setGain(v.id, float(rng.range(0, 40)) / 10.0f);
                        break;
                    default: {
                        std::vector<audio::VoiceId> ids;
                        for (const Voice &w : voices)
                            ids.push_back(w.id);
                        engine.startAtFrame(ids, -1);
                    }
                    }
                }
                bool playing = false;
                for (const Voice &v : voices)
                    playing = playing || engine.isPlaying(v.id);
                bool livePending = false;
                for (int64_t at : liveAt)
                    livePending = livePending || at >= 0;
                if (!playing && !livePending)
                    break;
            }
            watchdog_.phase("destroying the voices");
            // Most batches let go of their voices one by one; the rest leave
            // them to the engine's own end, as closing the program does.
            if (!batch.scripted || rng.chance(0.8)) {
                for (size_t k = voices.size(); k > 0; --k) {
                    const size_t j = size_t(rng.below(k));
                    std::swap(voices[j], voices[k - 1]);
                    engine.destroyVoice(voices[k - 1].id);
                }
            }
            watchdog_.phase("shutting the engine down");
        }
        restoreFdLimit();
        watchdog_.phase("stopping the pipe writers");
    }
    watchdog_.phase("removing the inputs");
    std::error_code ec;
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir, ec);
    watchdog_.disarm();
    g_batches.fetch_add(1);
    g_inputs.fetch_add(made);
    if (!ok)
        g_badOutput.fetch_add(1);
    return ok;
}

// ---------------------------------------------------------------- main

[[noreturn]] void usage(const char *error = nullptr)
{
    if (error)
        std::fprintf(stderr, "fuzz_media: %s\n\n", error);
    std::fprintf(stderr,
                 "usage: fuzz_media --corpus DIR [options]\n"
                 "  --seed N          first seed of the run (default 1)\n"
                 "  --count N         inputs to make (default 1000)\n"
                 "  --loop on|off|both  each input plays once, looping, or both (default both)\n"
                 "  --batch N         at most N inputs play at once (default 4)\n"
                 "  --seconds S       audio rendered per batch at most (default 2)\n"
                 "  --timeout-ms N    a batch that takes longer is a hang (default 20000)\n"
                 "  --keep DIR        copy the inputs of a failing batch there\n"
                 "  --known FILE      skip kinds that match the patterns in FILE (known faults)\n"
                 "  --kinds PATTERN   only inputs whose kind matches (repeatable), e.g. 'playlist:*'\n"
                 "  --batch-index K   run only batch K of the run\n"
                 "  --first-batch K   start the run at batch K\n"
                 "  --progress FILE   write the number of the running batch to FILE\n"
                 "  --replay RECIPE   run one input (kind@seed) alone; repeatable\n"
                 "  --replay-file F   run every recipe listed in F alone\n"
                 "  --work DIR        where inputs are made (default $TMPDIR or /tmp)\n"
                 "  --fd-limit-rate P share of batches run with almost no free file descriptors (0.03)\n"
                 "  --list-kinds      print the kinds of input and exit\n"
                 "  --check-recipes N make N inputs twice each and check that they are the same\n"
                 "  --verbose         print each batch before it runs\n");
    std::exit(2);
}

// Every name below a folder, links not followed, sorted.
std::vector<std::string> listTree(const std::string &dir, const std::string &prefix = {})
{
    std::vector<std::string> names;
    if (DIR *d = ::opendir(dir.c_str())) {
        while (dirent *e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n == "." || n == "..")
                continue;
            names.push_back(prefix + n);
            struct stat st {};
            if (::lstat((dir + "/" + n).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                for (auto &sub : listTree(dir + "/" + n, prefix + n + "/"))
                    names.push_back(std::move(sub));
            }
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Two folders hold the same files: same names, types, sizes, contents and
// link targets. Sparse giants are compared by size and their ends.
bool sameTree(const std::string &a, const std::string &b, std::string &why)
{
    const std::vector<std::string> names = listTree(a), other = listTree(b);
    if (names != other) {
        why = "different file names";
        return false;
    }
    for (const std::string &n : names) {
        const std::string pa = a + "/" + n, pb = b + "/" + n;
        struct stat sa {}, sb {};
        if (::lstat(pa.c_str(), &sa) != 0 || ::lstat(pb.c_str(), &sb) != 0) {
            why = n + " missing in one";
            return false;
        }
        if ((sa.st_mode & S_IFMT) != (sb.st_mode & S_IFMT) || sa.st_size != sb.st_size) {
            why = n + " differs in type or size";
            return false;
        }
        if (S_ISLNK(sa.st_mode)) {
            // Links into the input's own folder differ by that folder only.
            std::string ta = fs::read_symlink(pa).string(), tb = fs::read_symlink(pb).string();
            if (ta.rfind(a, 0) == 0)
                ta = ta.substr(a.size());
            if (tb.rfind(b, 0) == 0)
                tb = tb.substr(b.size());
            if (ta != tb) {
                why = n + " links elsewhere";
                return false;
            }
        } else if (S_ISREG(sa.st_mode)) {
            std::ifstream fa(pa, std::ios::binary), fb(pb, std::ios::binary);
            const size_t block = size_t(1) << 20;
            std::string ba(block, '\0'), bb(block, '\0');
            for (const off_t at : {off_t(0), std::max<off_t>(0, sa.st_size - off_t(block))}) {
                fa.seekg(at);
                fb.seekg(at);
                fa.read(ba.data(), std::streamsize(block));
                fb.read(bb.data(), std::streamsize(block));
                if (fa.gcount() != fb.gcount() || ba.compare(0, size_t(fa.gcount()), bb, 0, size_t(fb.gcount())) != 0) {
                    why = n + " differs in content";
                    return false;
                }
                fa.clear();
                fb.clear();
            }
        }
    }
    return true;
}

// Rebuilds inputs from their recipes in two places and compares them: a
// reported recipe is only worth something if it makes the same file again.
int checkRecipes(const Workshop &workshop, const std::string &work, uint64_t seed, uint64_t count)
{
    Rng rng(seed);
    uint64_t bad = 0;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t s = rng.next();
        const std::string a = work + "/a", b = work + "/b";
        std::error_code ec;
        fs::remove_all(a, ec);
        fs::remove_all(b, ec);
        fs::create_directories(a);
        fs::create_directories(b);
        Holdings ha, hb;
        const Input ia = workshop.make(s, "", a, ha);
        const Input ib = workshop.make(s, "", b, hb);
        std::string why;
        if (ia.recipe() != ib.recipe() || ia.detail != ib.detail || !sameTree(a, b, why)) {
            std::fprintf(stderr, "recipe %s does not rebuild its input: %s\n", ia.recipe().c_str(), why.c_str());
            ++bad;
        }
        // The kind is known before anything is made, so that known faults
        // can be left out without making them.
        if (workshop.kindOf(s) != ia.kind) {
            std::fprintf(stderr, "recipe %s: kind %s drawn ahead\n", ia.recipe().c_str(), workshop.kindOf(s).c_str());
            ++bad;
        }
        // A forced kind rebuilds the very input it was printed for.
        fs::remove_all(b, ec);
        fs::create_directories(b);
        Holdings hc;
        const Input ic = workshop.make(s, ia.kind, b, hc);
        if (ic.detail != ia.detail || !sameTree(a, b, why)) {
            std::fprintf(stderr, "recipe %s forced differs: %s\n", ia.recipe().c_str(), why.c_str());
            ++bad;
        }
    }
    std::fprintf(stderr, "recipes: %llu checked, %llu do not rebuild their input\n", (unsigned long long)count,
                 (unsigned long long)bad);
    return bad ? 1 : 0;
}

bool parseRecipe(const std::string &recipe, Planned &out)
{
    const auto at = recipe.rfind('@');
    if (at == std::string::npos)
        return false;
    out.forced = recipe.substr(0, at);
    try {
        out.seed = std::stoull(recipe.substr(at + 1), nullptr, 16);
    } catch (...) {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    bool listKinds = false;
    uint64_t checkCount = 0;
    std::vector<std::string> replayFiles;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage(("missing value after " + a).c_str());
            return argv[++i];
        };
        if (a == "--corpus")
            o.corpus = value();
        else if (a == "--seed")
            o.seed = std::stoull(value());
        else if (a == "--count")
            o.count = std::stoull(value());
        else if (a == "--loop") {
            const std::string v = value();
            if (v == "on")
                o.loop = LoopMode::On;
            else if (v == "off")
                o.loop = LoopMode::Off;
            else if (v == "both")
                o.loop = LoopMode::Both;
            else
                usage("--loop takes on, off or both");
        } else if (a == "--batch")
            o.batch = std::max(1, std::stoi(value()));
        else if (a == "--seconds")
            o.seconds = std::stod(value());
        else if (a == "--timeout-ms")
            o.timeoutMs = std::stoi(value());
        else if (a == "--keep")
            o.keep = value();
        else if (a == "--known")
            o.known = value();
        else if (a == "--kinds")
            o.kinds.push_back(value());
        else if (a == "--batch-index")
            o.batchIndex = std::stoll(value());
        else if (a == "--first-batch")
            o.firstBatch = std::stoull(value());
        else if (a == "--progress")
            o.progress = value();
        else if (a == "--replay")
            o.replay.push_back(value());
        else if (a == "--replay-file")
            replayFiles.push_back(value());
        else if (a == "--work")
            o.work = value();
        else if (a == "--fd-limit-rate")
            o.fdLimitRate = std::stod(value());
        else if (a == "--list-kinds")
            listKinds = true;
        else if (a == "--check-recipes")
            checkCount = std::stoull(value());
        else if (a == "--verbose")
            o.verbose = true;
        else if (a == "--help" || a == "-h")
            usage();
        else
            usage(("unknown option " + a).c_str());
    }
    if (listKinds) {
        std::fputs(Workshop::describeKinds().c_str(), stdout);
        return 0;
    }
    if (o.corpus.empty())
        usage("--corpus is required");
    for (const auto &file : replayFiles) {
        std::ifstream in(file);
        if (!in)
            usage(("cannot read " + file).c_str());
        std::string line;
        while (std::getline(in, line)) {
            line = line.substr(0, line.find('#'));
            std::istringstream words(line);
            std::string recipe;
            if (words >> recipe)
                o.replay.push_back(recipe);
        }
    }

    g_began = std::chrono::steady_clock::now();
    std::string error;
    Corpus corpus;
    if (!corpus.load(o.corpus, error)) {
        std::fprintf(stderr, "fuzz_media: %s\n", error.c_str());
        return 2;
    }
    KnownFaults known;
    if (!o.known.empty() && !known.load(o.known, error)) {
        std::fprintf(stderr, "fuzz_media: %s\n", error.c_str());
        return 2;
    }
    if (!o.keep.empty())
        fs::create_directories(o.keep);
    {
        const char *tmp = std::getenv("TMPDIR");
        std::string base = o.work.empty() ? (tmp && *tmp ? tmp : "/tmp") : o.work;
        std::string templ = base + "/chorus-fuzz-XXXXXX";
        if (!::mkdtemp(templ.data())) {
            std::fprintf(stderr, "fuzz_media: cannot make a folder in %s\n", base.c_str());
            return 2;
        }
        o.work = templ;
    }

    // A reader that went away must not end the driver that writes a pipe.
    ::signal(SIGPIPE, SIG_IGN);
#ifdef CHORUS_FUZZ_ASAN
    // The sanitizer reports memory faults itself and then calls reportDeath.
    const std::vector<int> fatal = {SIGILL, SIGABRT};
#else
    const std::vector<int> fatal = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
#endif
    for (int sig : fatal) {
        struct sigaction sa {};
        sa.sa_handler = onFatalSignal;
        sa.sa_flags = SA_RESETHAND | SA_NODEFER;
        ::sigaction(sig, &sa, nullptr);
    }
#ifdef CHORUS_FUZZ_ASAN
    __sanitizer_set_death_callback(reportDeath);
#endif
    if (!known.patterns.empty()) {
        std::string list;
        for (const auto &p : known.patterns)
            list += " " + p;
        std::fprintf(stderr, "note: skipping known engine faults until the engine rejects them:%s\n", list.c_str());
    }

    Blackhole blackhole;
    Workshop workshop(corpus, blackhole.port());
    if (checkCount > 0) {
        const int rc = checkRecipes(workshop, o.work, o.seed, checkCount);
        std::error_code ec;
        fs::remove_all(o.work, ec);
        return rc;
    }
    Watchdog watchdog(o.timeoutMs);
    Driver driver(o, corpus, workshop, known, watchdog, argv[0]);
    bool ok = true;

    if (!o.replay.empty()) {
        for (size_t r = 0; r < o.replay.size(); ++r) {
            Planned p;
            if (!parseRecipe(o.replay[r], p))
                usage(("not a recipe (kind@seed): " + o.replay[r]).c_str());
            if (p.forced == "batch:fd-limit" && known.matches(p.forced)) {
                std::fprintf(stderr, "note: %s skipped: a known engine fault\n", o.replay[r].c_str());
                continue;
            }
            Batch b{"replay " + std::to_string(r) + ": " + o.replay[r],
                    std::string(argv[0]) + driver.commonFlags() + " --replay " + o.replay[r],
                    {},
                    Rng(mix64(p.seed, 0x5eed)),
                    false,
                    false,
                    true,
                    3};
            if (p.forced == "batch:fd-limit") {
                // Many good files while almost no descriptors are left.
                b.fdLimit = true;
                b.copies = 4;
                Rng pick(p.seed);
                for (int i = 0; i < 8; ++i)
                    b.inputs.push_back({pick.next(), "seed:" + pick.pick(corpus.valid())->name});
            } else {
                b.inputs.push_back(p);
            }
            ok = driver.run(b) && ok;
        }
    } else {
        uint64_t made = 0;
        for (uint64_t k = 0; made < o.count; ++k) {
            Rng rng(mix64(o.seed, k));
            const size_t n = size_t(std::min<uint64_t>(o.count - made, 1 + rng.below(uint64_t(o.batch))));
            made += n;
            if ((o.batchIndex >= 0 && int64_t(k) != o.batchIndex) || k < o.firstBatch)
                continue;
            if (!o.progress.empty())
                std::ofstream(o.progress, std::ios::trunc) << k << "\n";
            Batch b{"batch " + std::to_string(k),
                    std::string(argv[0]) + driver.commonFlags() + " --seed " + std::to_string(o.seed) +
                        " --count " + std::to_string(o.count) + " --batch " + std::to_string(o.batch) +
                        " --batch-index " + std::to_string(k) + (o.known.empty() ? "" : " --known " + o.known),
                    {},
                    Rng(rng.next()),
                    true,
                    false,
                    false};
            b.fdLimit = b.rng.chance(o.fdLimitRate) && !known.matches("batch:fd-limit");
            for (size_t i = 0; i < n; ++i)
                b.inputs.push_back({rng.next(), "", true});
            ok = driver.run(b) && ok;
            if (o.batchIndex >= 0)
                break;
        }
    }
    std::error_code ec;
    fs::remove_all(o.work, ec);
    std::snprintf(g_report, sizeof g_report, "the leak check at exit, after every batch had ended\n");
    g_keepTarget.clear();
    printSummary(0);
    return ok ? 0 : 1;
}
