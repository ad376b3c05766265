/*
 * Runs fuzz batches against the audio engine. For each batch, the workshop makes the planned
 * inputs, redrawing past known faults and kinds left out. The inputs are opened in voices of a
 * fresh engine with random or default options, started in a scripted pattern, and rendered offline
 * in blocks of random size. Live file changes and random user actions are applied between blocks.
 * Blocks are checked for finite, in-range samples until the first bad one. The watchdog is armed
 * around the engine's life and told each phase, and a lowered descriptor limit is restored before
 * its report and after the engine is gone.
 */
#include "Driver.h"

#include "Probe.h"
#include "Report.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;

namespace fuzz {

namespace {

// What the mix must always be: finite and within full scale, whatever the
// files held (the limiter's promise).
bool saneOutput(const float *out, int frames, std::string &why)
{
    // The output is interleaved stereo, so there are frames * 2 samples, and i / 2 is the frame;
    // for example, i = 5 is the right channel of frame 2.
    for (int i = 0; i < frames * 2; ++i) {
        if (!std::isfinite(out[i]) || std::fabs(out[i]) > 1.0f) {
            why = "sample " + std::to_string(i / 2) + " of a block is " + std::to_string(out[i]);
            return false;
        }
    }
    return true;
}

// Applies the input's one live change, then sets it to None, so a second call does nothing.
void applyLive(Rng &rng, Input &in)
{
    switch (in.live) {
    case Live::None:
        return;
    // Only the name goes; a reader that already has the file open keeps reading it, as POSIX
    // unlink allows.
    case Live::Vanish:
        ::unlink(in.path.c_str());
        break;
    case Live::Truncate: {
        struct stat st {};
        // The new length is drawn with a bound of size + 1, so any length from empty up to the
        // whole file can come out.
        if (::stat(in.path.c_str(), &st) == 0)
            (void)!::truncate(in.path.c_str(), off_t(rng.below(uint64_t(st.st_size) + 1)));
        break;
    }
    case Live::Grow:
        // The temporary stream appends liveBytes at the end and closes when the statement ends.
        std::ofstream(in.path, std::ios::binary | std::ios::app)
            .write(in.liveBytes.data(), std::streamsize(in.liveBytes.size()));
        break;
    case Live::Replace: {
        // The new content is written beside the file and renamed over it, so the path switches to
        // a new file at once while open readers keep the old one.
        const std::string tmp = in.path + ".new";
        std::ofstream(tmp, std::ios::binary).write(in.liveBytes.data(), std::streamsize(in.liveBytes.size()));
        ::rename(tmp.c_str(), in.path.c_str());
        break;
    }
    case Live::Scribble: { // new bytes in place, under the reader's feet
        const int fd = ::open(in.path.c_str(), O_WRONLY | O_CLOEXEC);
        struct stat st {};
        // An empty or unopenable file is left alone. Each of the 64 writes puts 8 random bytes at
        // an offset inside the file, so a write near the end can lengthen it by up to 7 bytes. The
        // first failing pwrite stops the loop.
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

} // namespace

// ---------------------------------------------------------------- known faults

bool KnownFaults::load(const std::string &path, std::string &error)
{
    std::ifstream in(path);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        // Everything from the first '#' on is a comment; a line that is blank or only a comment is
        // skipped.
        line = line.substr(0, line.find('#'));
        const auto b = line.find_first_not_of(" \t");
        if (b == std::string::npos)
            continue;
        // A trailing '\r' is trimmed as well, so files with CRLF line endings work; for example, "
        // wav-* # slow\r" becomes "wav-*".
        const auto e = line.find_last_not_of(" \t\r");
        patterns.push_back(line.substr(b, e - b + 1));
        // Once any pattern starts with "trait:", makeInput probes every made file for its traits.
        probes = probes || patterns.back().rfind("trait:", 0) == 0;
    }
    return true;
}

bool KnownFaults::matches(const std::string &kind) const { return anyMatch(patterns, kind); }

bool anyMatch(const std::vector<std::string> &patterns, const std::string &text)
{
    for (const auto &p : patterns) {
        // With flags 0, '*' also matches '/' and a leading '.'.
        if (::fnmatch(p.c_str(), text.c_str(), 0) == 0)
            return true;
    }
    return false;
}

// ---------------------------------------------------------------- driver

Driver::Driver(const Options &options, const Workshop &workshop, const KnownFaults &known, Watchdog &watchdog,
               std::string program)
    : o_(options), workshop_(workshop), known_(known), watchdog_(watchdog), program_(std::move(program))
{
    // Lets the watchdog undo a lowered descriptor limit before it reports; because restoreFdLimit
    // uses exchange, a second call does nothing.
    watchdog_.beforeReport = [this] { restoreFdLimit(); };
}

std::string Driver::slowest() const
{
    if (slowest_.empty())
        return {};
    char seconds[32];
    // One decimal place, so 3.14159 becomes "3.1 s".
    std::snprintf(seconds, sizeof seconds, "%.1f s", slowestSeconds_);
    return "slowest " + slowest_ + ": " + seconds;
}

std::string Driver::commonFlags() const
{
    std::string s = " --corpus " + o_.corpus;
    // Both is the default, so it adds no flag.
    s += o_.loop == LoopMode::Both ? "" : o_.loop == LoopMode::On ? " --loop on" : " --loop off";
    // Only values that differ from the defaults are added; std::to_string gives six decimals, so
    // 0.5 becomes "0.500000".
    if (o_.seconds != 2.0)
        s += " --seconds " + std::to_string(o_.seconds);
    if (o_.ioTimeout != 2.0)
        s += " --io-timeout " + std::to_string(o_.ioTimeout);
    return s;
}

bool Driver::wanted(const std::string &kind) const
{
    // A kind listed in known faults stays out even when --kinds names it, and an empty --kinds
    // accepts every other kind.
    return !known_.matches(kind) && (o_.kinds.empty() || anyMatch(o_.kinds, kind));
}

// False when the plan gives only known faults (a replay of one).
bool Driver::makeInput(const Planned &plan, const std::string &dir, Holdings &holdings, Input &made)
{
    uint64_t seed = plan.seed;
    // Each retry uses the next seed in the mix64 chain, so redrawing is deterministic. Without
    // redraw, only the plan's own seed is tried. After 100000 tries the input is given up.
    for (int tries = 0; tries < 100000; ++tries, seed = mix64(seed)) {
        if (tries > 0 && !plan.redraw)
            return false;
        const std::string kind = workshop_.kindOf(seed, plan.forced);
        if (!wanted(kind)) {
            // Only known faults are counted as skipped; kinds left out by --kinds are redrawn
            // without a count.
            if (known_.matches(kind))
                tally().skipped.fetch_add(1);
            continue;
        }
        std::error_code ec;
        // The directory is emptied before every attempt, so a redrawn input leaves no files from
        // the one before.
        fs::remove_all(dir, ec);
        fs::create_directories(dir);
        made = workshop_.make(seed, plan.forced, dir, holdings);
        if (known_.probes) {
            bool skip = false;
            // If any of FFmpeg's traits for the made file is a known fault, the input counts as
            // skipped and the loop draws again, or gives up without redraw.
            for (const std::string &t : traitsOf(made.path))
                skip = skip || known_.matches("trait:" + t);
            if (skip) {
                tally().skipped.fetch_add(1);
                continue;
            }
        }
        return true;
    }
    return false;
}

audio::EngineOptions Driver::engineOptions(Batch &batch, const std::vector<Input> &inputs) const
{
    audio::EngineOptions eo;
    // Shorter than the program's deadlines, so that a batch full of files
    // that block still ends soon; the paths through the engine are the same.
    eo.openTimeout = eo.readTimeout = o_.ioTimeout;
    struct Slow {
        std::string path;
        int delayMs;
        std::shared_ptr<std::atomic<bool>> stalled; // null: never stalls
    };
    std::vector<Slow> slow;
    for (const Input &in : inputs) {
        if (in.readDelayMs > 0 || in.stallOnce)
            slow.push_back({in.path, in.readDelayMs, in.stallOnce ? std::make_shared<std::atomic<bool>>(false) : nullptr});
    }
    if (!slow.empty()) {
        // Runs on the engine's reading threads, maybe after the engine is gone.
        const double stallSeconds = o_.ioTimeout + 0.5;
        // The list is moved into the lambda by value and the lambda does not capture this, so it
        // needs nothing from the Driver or the engine when it runs late.
        eo.beforeRead = [slow = std::move(slow), stallSeconds](const std::string &path) {
            for (const Slow &s : slow) {
                if (s.path != path)
                    continue;
                // exchange(true) returns false only on the first read of that path, so that read
                // sleeps ioTimeout + 0.5 s, past the read deadline (2.5 s with the default 2.0).
                // Later reads sleep delayMs. The shared_ptr lets copies of the hook share one
                // flag.
                if (s.stalled && !s.stalled->exchange(true))
                    std::this_thread::sleep_for(std::chrono::duration<double>(stallSeconds));
                else
                    std::this_thread::sleep_for(std::chrono::milliseconds(s.delayMs));
            }
        };
    }
    if (!batch.defaultEngine) {
        // 44100 appears three times, so it is drawn 3 times in 8; workers comes out as 0 to 3, and
        // describe reads 0 as one worker per core.
        static const int rates[] = {44100, 44100, 44100, 48000, 22050, 8000, 96000, 192000};
        static const int rings[] = {2048, 8192, 8192, 65536};
        eo.sampleRate = rates[batch.rng.below(8)];
        eo.workers = int(batch.rng.below(4));
        eo.ringFrames = rings[batch.rng.below(4)];
    }
    return eo;
}

std::string Driver::describe(const Batch &batch, const std::vector<Input> &inputs, const audio::EngineOptions &eo,
                             int freeFds) const
{
    std::ostringstream s;
    s << batch.name << ": engine at " << eo.sampleRate << " Hz, " << eo.workers << " workers (0: one per core), ring "
      << eo.ringFrames << " frames";
    // A negative freeFds means the batch does not lower the limit.
    if (freeFds >= 0)
        s << ", only " << freeFds << " free file descriptors";
    s << "\n  run this batch again: " << batch.replayCommand << "\n";
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Each input gets its own replay command, so a fault can be narrowed to one file.
        s << "  input " << i << ": " << inputs[i].recipe() << "\n      " << inputs[i].detail << "\n      "
          << inputs[i].path << "\n      alone: " << program_ << commonFlags() << " --replay " << inputs[i].recipe()
          << "\n";
    }
    return s.str();
}

void Driver::lowerFdLimit(int spare)
{
    int highest = 0;
    // The highest open descriptor number is read from /proc/self/fd; "." and ".." parse as 0 and
    // do no harm.
    if (DIR *d = ::opendir("/proc/self/fd")) {
        while (dirent *e = ::readdir(d))
            highest = std::max(highest, std::atoi(e->d_name));
        ::closedir(d);
    }
    ::getrlimit(RLIMIT_NOFILE, &savedLimit_);
    rlimit low = savedLimit_;
    // Only spare descriptors stay free above the highest open one; for example, highest 9 and
    // spare 3 give a limit of 13, which leaves 10, 11 and 12 free. If setrlimit fails, limited_
    // stays false and nothing is restored.
    low.rlim_cur = rlim_t(highest + 1 + spare);
    if (::setrlimit(RLIMIT_NOFILE, &low) == 0)
        limited_ = true;
}

void Driver::restoreFdLimit()
{
    // exchange makes the restore happen once, whichever of run and the watchdog gets here first.
    if (limited_.exchange(false))
        ::setrlimit(RLIMIT_NOFILE, &savedLimit_);
}

void Driver::openVoices(audio::Engine &engine, Batch &batch, const std::vector<Input> &inputs,
                        std::vector<Voice> &voices)
{
    for (size_t i = 0; i < inputs.size(); ++i) {
        // Even copies play once and odd copies loop, and the loop mode drops the half it does not
        // want; for example, copies = 2 with LoopMode::On keeps copies 1 and 3, giving two looping
        // voices per input.
        for (int copy = 0; copy < 2 * batch.copies; ++copy) {
            const bool loop = copy % 2 == 1;
            if ((o_.loop == LoopMode::Off && loop) || (o_.loop == LoopMode::On && !loop))
                continue;
            const audio::VoiceId v = engine.createVoice();
            engine.setLoop(v, loop);
            // About one scripted voice in five gets a gain of range(0, 40) tenths, so some gains
            // go above 1 and the mix has to be held within full scale.
            if (batch.scripted && batch.rng.chance(0.2))
                engine.setGain(v, float(batch.rng.range(0, 40)) / 10.0f);
            engine.open(v, inputs[i].path);
            voices.push_back({v, i, loop});
            tally().voices.fetch_add(1);
        }
    }
}

// Together on one frame, on frames of their own, or some never started.
void Driver::startVoices(audio::Engine &engine, Batch &batch, const std::vector<Voice> &voices)
{
    std::vector<audio::VoiceId> all;
    for (const Voice &v : voices)
        all.push_back(v.id);
    // Unscripted batches always start all voices together with frame -1.
    const int how = batch.scripted ? int(batch.rng.below(4)) : 0;
    if (how == 0) {
        engine.startAtFrame(all, -1);
    } else if (how == 1) {
        engine.startAtFrame(all, int64_t(batch.rng.below(4096)));
    } else {
        // Each started voice gets its own frame, spaced by less than a quarter second; at 48000 Hz
        // a gap is below 12000 frames. With how == 3, about 30% are skipped, and the frame does
        // not advance for them.
        int64_t frame = 0;
        for (const Voice &v : voices) {
            if (how == 3 && batch.rng.chance(0.3))
                continue;
            engine.startAtFrame({v.id}, frame);
            frame += int64_t(batch.rng.below(uint64_t(engine.sampleRate()) / 4));
        }
    }
}

// What a user does while files play: stop, play again, change the loop
// option, open another file on a playing voice, close a voice and open a new one.
void Driver::poke(audio::Engine &engine, Rng &rng, const std::vector<Input> &inputs, std::vector<Voice> &voices,
                  int64_t now)
{
    // The caller makes sure voices is not empty; rng.below(8) makes each of the eight actions
    // equally likely, with the default handling 7.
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
    case 3:
        v.input = size_t(rng.below(inputs.size()));
        engine.open(v.id, inputs[v.input].path);
        if (rng.chance(0.5))
            engine.startAtFrame({v.id}, -1);
        break;
    case 4:
        engine.destroyVoice(v.id);
        // The new id replaces the old one in the same slot, so run later destroys the new voice.
        // It starts up to 2048 frames after the current frame.
        v.id = engine.createVoice();
        engine.setLoop(v.id, v.loop);
        engine.open(v.id, inputs[v.input].path);
        engine.startAtFrame({v.id}, now + int64_t(rng.below(2048)));
        break;
    case 5:
        // Runs the engine's housekeeping and queries between renders; their results are thrown
        // away.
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
        engine.startAtFrame(ids, -1); // those already playing go on
    }
    }
}

// Renders up to --seconds of the mix in blocks of any size; false on bad output.
bool Driver::play(audio::Engine &engine, Batch &batch, std::vector<Input> &inputs, std::vector<Voice> &voices)
{
    Rng &rng = batch.rng;
    // The frame count is taken at the engine's rate; 2.0 s at 48000 Hz is 96000 frames.
    const int64_t total = int64_t(o_.seconds * engine.sampleRate());
    std::vector<int64_t> liveAt(inputs.size(), -1);
    for (size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].live != Live::None)
            liveAt[i] = int64_t(rng.below(uint64_t(total / 2) + 1));
    }
    // The block holds 8192 stereo frames, the largest n that can be drawn.
    std::vector<float> block(size_t(8192) * 2);
    bool ok = true;
    int64_t done = 0;
    while (done < total) {
        const int n = int(std::min<int64_t>(total - done, int64_t(1 + rng.skewed(8191))));
        engine.renderOffline(block.data(), n);
        std::string why;
        // Only the first bad block is reported and its inputs kept; later blocks are not checked.
        if (ok && !saneOutput(block.data(), n, why)) {
            ok = false;
            writeText(("\nBAD OUTPUT at frame " + std::to_string(done) + ": " + why + "\n").c_str());
            writeText(runningText());
            keepInputs();
        }
        done += n;
        watchdog_.rendered = done;
        // Frames are counted at 44100 Hz, so tallies from different rates add up; 4800 frames at
        // 48000 Hz count as 4410.
        tally().frames.fetch_add(int64_t(double(n) * 44100.0 / engine.sampleRate()));
        bool livePending = false;
        for (size_t i = 0; i < inputs.size(); ++i) {
            if (liveAt[i] >= 0 && done >= liveAt[i]) {
                applyLive(rng, inputs[i]);
                liveAt[i] = -1;
            }
            livePending = livePending || liveAt[i] >= 0;
        }
        // About 3% of blocks in a scripted batch also poke a voice.
        if (batch.scripted && !voices.empty() && rng.chance(0.03))
            poke(engine, rng, inputs, voices, done);
        bool playing = false;
        for (const Voice &v : voices)
            playing = playing || engine.isPlaying(v.id);
        // Rendering stops early once no voice plays, but only after every pending live change has
        // been applied.
        if (!playing && !livePending)
            break;
    }
    return ok;
}

bool Driver::run(Batch &batch)
{
    const std::string dir = o_.work + "/b" + std::to_string(tally().batches.load());
    fs::create_directories(dir);
    bool ok = true;
    size_t made = 0;
    std::chrono::steady_clock::time_point begun;
    std::string name;
    {
        Holdings holdings; // pipe writers stop only after the engine is gone
        std::vector<Input> inputs;
        std::vector<std::string> inputDirs;
        for (const Planned &plan : batch.inputs) {
            const std::string inDir = dir + "/" + std::to_string(inputs.size());
            Input in;
            if (makeInput(plan, inDir, holdings, in)) {
                inputs.push_back(std::move(in));
                inputDirs.push_back(inDir);
            } else {
                std::fprintf(stderr, "note: %s skipped: a known engine fault\n", batch.name.c_str());
            }
        }
        made = inputs.size();
        // A batch that makes no input leaves no directory, counts as passed, and does not add to
        // the tallies.
        if (inputs.empty()) {
            std::error_code ec;
            fs::remove_all(dir, ec);
            return true;
        }
        const audio::EngineOptions eo = engineOptions(batch, inputs);
        // A spare value of -1 means the descriptor limit stays as it is.
        const int spare = batch.fdLimit ? int(batch.rng.below(12)) : -1;
        // The keep directory is named after the part of the batch name before ':', with spaces
        // turned into dashes, so "replay 3: kind@seed" gives keep/replay-3.
        std::string keep = o_.keep.empty() ? std::string() : o_.keep + "/" + batch.name.substr(0, batch.name.find(':'));
        std::replace(keep.begin(), keep.end(), ' ', '-');
        setRunning(describe(batch, inputs, eo, spare), inputDirs, keep);
        if (o_.verbose)
            writeText(runningText());
        std::string recipes;
        for (const Input &in : inputs)
            recipes += " " + in.recipe();
        begun = std::chrono::steady_clock::now();
        name = batch.name.substr(0, batch.name.find(':')) + recipes;
        watchdog_.arm();
        {
            watchdog_.phase("starting the engine");
            audio::Engine engine(eo);
            // The limit is lowered only after the engine is built, so the engine's own start-up
            // descriptors count as used and only the voices' opens are squeezed.
            if (spare >= 0)
                lowerFdLimit(spare);
            std::vector<Voice> voices;
            watchdog_.phase("opening the voices");
            openVoices(engine, batch, inputs, voices);
            startVoices(engine, batch, voices);
            watchdog_.phase("rendering");
            ok = play(engine, batch, inputs, voices);
            watchdog_.phase("destroying the voices");
            // Most batches let go of their voices one by one; the rest leave
            // them to the engine's own end, as closing the program does.
            if (!batch.scripted || batch.rng.chance(0.8)) {
                // The voices are destroyed in a random order: each step swaps a randomly chosen
                // remaining voice to the end and destroys it.
                for (size_t k = voices.size(); k > 0; --k) {
                    std::swap(voices[size_t(batch.rng.below(k))], voices[k - 1]);
                    engine.destroyVoice(voices[k - 1].id);
                }
            }
            watchdog_.phase("shutting the engine down");
        }
        // Runs once the engine has been destroyed at the end of the scope above, and before the
        // holdings go.
        restoreFdLimit();
        watchdog_.phase("stopping the pipe writers");
    }
    watchdog_.phase("removing the inputs");
    std::error_code ec;
    // The inputs are removed only after the pipe writers in holdings have stopped.
    fs::remove_all(dir, ec);
    watchdog_.disarm();
    // The time counts from just before the watchdog is armed through shutdown and cleanup.
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - begun).count();
    if (took > slowestSeconds_) {
        slowestSeconds_ = took;
        slowest_ = name;
    }
    tally().batches.fetch_add(1);
    tally().inputs.fetch_add(made);
    if (!ok)
        tally().badOutput.fetch_add(1);
    return ok;
}

} // namespace fuzz
