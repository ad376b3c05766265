#pragma once

#include "Rng.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fuzz {

class Corpus;

// What happens to an input's file while its voice plays.
enum class Live { None, Vanish, Truncate, Grow, Replace, Scribble };

struct Input {
    std::string kind;   // family:variant, e.g. playlist:concat:fifo
    uint64_t seed = 0;
    std::string detail; // what was made, for a person reading a report
    std::string dir;    // the input's own folder
    std::string path;   // what the voice opens
    Live live = Live::None;
    std::string liveBytes; // what Grow appends, Replace puts in its place
    // kind@seed rebuilds this very input from the same corpus.
    std::string recipe() const { return kind + "@" + hex64(seed); }
};

// Writes a file's bytes into a named pipe for each reader that opens it,
// slowly, or only a first part and then nothing while keeping the pipe
// open. Stopped only after the engine is gone, so that a reader stuck on it
// stays stuck and the watchdog sees it.
class PipeWriter {
public:
    PipeWriter(std::string path, std::string data, bool stall, size_t chunk, int intervalMs);
    ~PipeWriter();
    PipeWriter(const PipeWriter &) = delete;
    PipeWriter &operator=(const PipeWriter &) = delete;

private:
    void run();
    bool feed(int fd);

    const std::string path_;
    const std::string data_;
    const bool stall_;
    const size_t chunk_;
    const int intervalMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What a batch holds beside its files: pipe writers and listening sockets.
struct Holdings {
    std::vector<std::unique_ptr<PipeWriter>> writers;
    std::vector<int> fds;
    ~Holdings();
};

// Makes inputs from seeds. Every choice comes from the input's seed, so a
// recipe rebuilds the same input; a forced kind (from a recipe or the
// regression list) overrides the family and variant but keeps the draws.
class Workshop {
public:
    // blackholePort: a local TCP port that accepts connections and never answers.
    Workshop(const Corpus &corpus, int blackholePort);

    std::string kindOf(uint64_t seed, const std::string &forced = {}) const;
    Input make(uint64_t seed, const std::string &forced, const std::string &dir, Holdings &holdings) const;

    // One line per family with its variants, for --list-kinds.
    static std::string describeKinds();

private:
    struct Choice {
        std::string family;
        std::string variant;
    };
    Choice choose(Rng &rng, const std::string &forced) const;
    std::string drawVariant(Rng &rng, const std::string &family) const;

    void makeSeed(Rng &rng, Input &in, const std::string &name, bool mutated) const;
    void makeRandom(Rng &rng, Input &in, const std::string &magic) const;
    void makeWav(Rng &rng, Input &in, const std::string &field) const;
    void makeSpecial(Rng &rng, Input &in, const std::string &what, Holdings &holdings) const;
    void makePlaylist(Rng &rng, Input &in, const std::string &variant, Holdings &holdings) const;
    void makeLive(Rng &rng, Input &in, const std::string &variant) const;
    // Puts a playlist's target beside it; returns how the playlist names it.
    std::string makeTarget(Rng &rng, Input &in, const std::string &target, const std::string &self,
                           Holdings &holdings) const;
    std::string inputName(Rng &rng, const std::string &extension) const;
    const std::string &validBytes(Rng &rng, bool compressed, std::string *name = nullptr) const;

    const Corpus &corpus_;
    const int blackholePort_;
};

// A TCP listener on 127.0.0.1 that never accepts: connections complete and
// then wait forever for an answer, like a server that hangs.
class Blackhole {
public:
    Blackhole();
    ~Blackhole();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 9;
};

} // namespace fuzz
