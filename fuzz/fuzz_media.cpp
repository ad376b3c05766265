// The hostile-media driver: feeds generated and damaged files to the engine,
// a few voices at a time, through the offline renderer, and fails on a crash
// (the sanitizers end the process), a hang (the watchdog ends it) or output
// that is not finite or leaves full scale. fuzz_media --help for the options.
//
// Every input follows from a 64-bit seed; a report prints the recipe
// (kind@seed) that rebuilds it, and the command that replays its batch.
#include "Corpus.h"
#include "Driver.h"
#include "Inputs.h"
#include "Recipes.h"
#include "Report.h"
#include "Rng.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Stop at the first fault, and keep one hostile file from taking the
// machine's memory: an allocation of a gigabyte for a few seconds of audio
// is a fault too.
extern "C" const char *__asan_default_options()
{
    // The sanitizer reads these defaults at start-up; options in its environment variable still
    // override them.
    return "halt_on_error=1:detect_leaks=1:max_allocation_size_mb=1024:hard_rss_limit_mb=3072:"
           "allocator_may_return_null=0";
}
// Undefined-behaviour reports stop the process too, with a stack trace.
extern "C" const char *__ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }
// libxml2 (behind the DASH demuxer) keeps state per thread and frees it only
// in a clean-up call that a library cannot make safely.
extern "C" const char *__lsan_default_suppressions() { return "leak:libxml2.so\n"; }

namespace fs = std::filesystem;
using namespace fuzz;

namespace {

// The parsed command line: the driver's Options plus two modes that run instead of fuzzing.
struct Command {
    Options o;
    bool listKinds = false;
    uint64_t checkRecipes = 0;
};

// Exits with 2 for --help as well as for errors, apart from the 1 of a run that found faults.
[[noreturn]] void usage(const std::string &error = {})
{
    if (!error.empty())
        std::fprintf(stderr, "fuzz_media: %s\n\n", error.c_str());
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
                 "  --io-timeout S    the engine's deadline for opening a file and for each read (2)\n"
                 "  --list-kinds      print the kinds of input and exit\n"
                 "  --check-recipes N make N inputs twice each and check that they are the same\n"
                 "  --verbose         print each batch before it runs\n");
    std::exit(2);
}

// Text after '#' is dropped and only the first word of a line is kept; "playlist:hls@1f  # stalls"
// gives "playlist:hls@1f", and blank lines give nothing.
void readRecipes(const std::string &file, std::vector<std::string> &out)
{
    std::ifstream in(file);
    if (!in)
        usage("cannot read " + file);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line.substr(0, line.find('#')));
        std::string recipe;
        if (words >> recipe)
            out.push_back(recipe);
    }
}

Command parse(int argc, char **argv)
{
    Command c;
    Options &o = c.o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Moves i past the value, so the loop does not read it again as an option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                usage("missing value after " + a);
            return argv[++i];
        };
        // std::stoi, stoll, stoull and stod throw invalid_argument or out_of_range, both of them
        // logic_errors.
        try {
            if (a == "--corpus")
                o.corpus = value();
            else if (a == "--seed")
                o.seed = std::stoull(value());
            else if (a == "--count")
                o.count = std::stoull(value());
            else if (a == "--loop") {
                const std::string v = value();
                if (v != "on" && v != "off" && v != "both")
                    usage("--loop takes on, off or both");
                o.loop = v == "on" ? LoopMode::On : v == "off" ? LoopMode::Off : LoopMode::Both;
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
                readRecipes(value(), o.replay);
            else if (a == "--work")
                o.work = value();
            else if (a == "--io-timeout")
                o.ioTimeout = std::stod(value());
            else if (a == "--fd-limit-rate")
                o.fdLimitRate = std::stod(value());
            else if (a == "--list-kinds")
                c.listKinds = true;
            else if (a == "--check-recipes")
                c.checkRecipes = std::stoull(value());
            else if (a == "--verbose")
                o.verbose = true;
            else if (a == "--help" || a == "-h")
                usage();
            else
                usage("unknown option " + a);
        } catch (const std::logic_error &) { // from the number conversions
            usage("not a number after " + a);
        }
    }
    return c;
}

bool parseRecipe(const std::string &recipe, Planned &out)
{
    // The last '@' splits, so a kind may contain '@' itself.
    const auto at = recipe.rfind('@');
    if (at == std::string::npos)
        return false;
    out.forced = recipe.substr(0, at);
    try {
        // The seed is read as hex, the form hex64 prints: "seed:x.mp3@00000000000000ff" gives the
        // kind "seed:x.mp3" and seed 255.
        out.seed = std::stoull(recipe.substr(at + 1), nullptr, 16);
    } catch (const std::logic_error &) {
        return false;
    }
    return true;
}

std::string makeWorkDir(const std::string &wanted)
{
    const char *tmp = std::getenv("TMPDIR");
    // Where the work folder goes: --work if given, else TMPDIR if set and not empty, else /tmp.
    const std::string base = !wanted.empty() ? wanted : tmp && *tmp ? tmp : "/tmp";
    std::string templ = base + "/chorus-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so templ ends up holding the new folder's name.
    if (!::mkdtemp(templ.data())) {
        std::fprintf(stderr, "fuzz_media: cannot make a folder in %s\n", base.c_str());
        std::exit(2);
    }
    return templ;
}

// Each recipe alone, in three voices with loop off and three with it on.
bool runReplays(const Options &o, const Corpus &corpus, const KnownFaults &known, Driver &driver,
                const std::string &program)
{
    bool ok = true;
    for (size_t r = 0; r < o.replay.size(); ++r) {
        Planned p;
        if (!parseRecipe(o.replay[r], p))
            usage("not a recipe (kind@seed): " + o.replay[r]);
        // Not an input but a condition: many good files while almost no
        // file descriptors are left.
        const bool fdLimit = p.forced == "batch:fd-limit";
        // The fd-limit condition can be listed among the known faults like a kind, and is then
        // skipped.
        if (fdLimit && known.matches(p.forced)) {
            std::fprintf(stderr, "note: %s skipped: a known engine fault\n", o.replay[r].c_str());
            continue;
        }
        // The command line is this program with the driver's common flags and this one recipe, so
        // a report can rerun the replay alone.
        Batch b{"replay " + std::to_string(r) + ": " + o.replay[r],
                program + driver.commonFlags() + " --replay " + o.replay[r],
                {},
                Rng(mix64(p.seed, 0x5eed)),
                false,
                fdLimit,
                true,
                fdLimit ? 4 : 3};
        if (fdLimit) {
            // The eight good seed files are picked by an Rng seeded with the recipe's seed, so a
            // replay picks the same eight every time.
            Rng pick(p.seed);
            for (int i = 0; i < 8; ++i)
                b.inputs.push_back({pick.next(), "seed:" + pick.pick(corpus.valid())->name});
        } else {
            b.inputs.push_back(p);
        }
        ok = driver.run(b) && ok;
    }
    return ok;
}

bool runBatches(const Options &o, const KnownFaults &known, Driver &driver, const std::string &program)
{
    bool ok = true;
    uint64_t planned = 0;
    // Batch k's size and seeds come from its own Rng seeded with (seed, k), so a batch is the same
    // however many batches before it are skipped.
    for (uint64_t k = 0; planned < o.count; ++k) {
        Rng rng(mix64(o.seed, k));
        // Between 1 and --batch inputs, cut to what is left: with count 10, batch 4 and 8 already
        // planned, a draw of 3 gives 2.
        const size_t n = size_t(std::min<uint64_t>(o.count - planned, 1 + rng.below(uint64_t(o.batch))));
        planned += n;
        // Skipped batches still add to planned, so the numbering matches the full run and
        // --batch-index K finds the same batch.
        if ((o.batchIndex >= 0 && int64_t(k) != o.batchIndex) || k < o.firstBatch)
            continue;
        // The file is rewritten for each batch and holds only the running batch's number.
        if (!o.progress.empty())
            std::ofstream(o.progress, std::ios::trunc) << k << "\n";
        // Seed, count, batch size and batch index are all on the command line, which rebuilds
        // exactly this batch.
        Batch b{"batch " + std::to_string(k),
                program + driver.commonFlags() + " --seed " + std::to_string(o.seed) + " --count " +
                    std::to_string(o.count) + " --batch " + std::to_string(o.batch) + " --batch-index " +
                    std::to_string(k) + (o.known.empty() ? "" : " --known " + o.known),
                {},
                Rng(rng.next())};
        // Drawn from the batch's own Rng, and never when the known faults list the fd-limit
        // condition.
        b.fdLimit = b.rng.chance(o.fdLimitRate) && !known.matches("batch:fd-limit");
        for (size_t i = 0; i < n; ++i)
            b.inputs.push_back({rng.next(), "", true});
        ok = driver.run(b) && ok;
        // With --batch-index only that one batch runs.
        if (o.batchIndex >= 0)
            break;
    }
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    Command c = parse(argc, argv);
    Options &o = c.o;
    // Handled before the corpus check, so --list-kinds works without --corpus.
    if (c.listKinds) {
        std::fputs(Workshop::describeKinds().c_str(), stdout);
        return 0;
    }
    if (o.corpus.empty())
        usage("--corpus is required");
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
    // Made up front, so keepInputs needs only one mkdir on the crash path.
    if (!o.keep.empty())
        fs::create_directories(o.keep);
    // Replaced by a fresh folder inside the chosen base, which is removed at the end.
    o.work = makeWorkDir(o.work);
    // A reader that went away must not end the driver that writes a pipe.
    ::signal(SIGPIPE, SIG_IGN);
    // Installed after the corpus and known faults have loaded, so a failure while loading is not
    // reported as a crash.
    installCrashReport();
    if (!known.patterns.empty()) {
        std::string list;
        for (const auto &p : known.patterns)
            list += " " + p;
        std::fprintf(stderr, "note: skipping known engine faults until the engine rejects them:%s\n", list.c_str());
    }

    // Its port goes into the Workshop for the network targets; it lives until main returns.
    Blackhole blackhole;
    Workshop workshop(corpus, blackhole.port());
    bool ok = true;
    if (c.checkRecipes > 0) {
        ok = checkRecipes(workshop, o.work, o.seed, c.checkRecipes) == 0;
    } else {
        // The watchdog and driver exist only for a fuzzing or replay run, not for --check-recipes.
        Watchdog watchdog(o.timeoutMs);
        Driver driver(o, workshop, known, watchdog, argv[0]);
        ok = o.replay.empty() ? runBatches(o, known, driver, argv[0]) : runReplays(o, corpus, known, driver, argv[0]);
        // Replaces the last batch's description, so a leak reported at exit is not blamed on that
        // batch; with no folders and no keep target, keepInputs copies nothing.
        setRunning("the leak check at exit, after every batch had ended\n", {}, {});
        if (!driver.slowest().empty())
            std::fprintf(stderr, "%s\n", driver.slowest().c_str());
        printSummary(0);
    }
    std::error_code ec;
    // Errors while removing the work folder are ignored; the exit code is 0 when every batch or
    // check passed and 1 otherwise.
    fs::remove_all(o.work, ec);
    return ok ? 0 : 1;
}
