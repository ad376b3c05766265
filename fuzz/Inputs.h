#pragma once

#include "Files.h"
#include "Rng.h"

#include <string>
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
    int readDelayMs = 0;    // every read from the file takes this long
    bool stallOnce = false; // one read takes longer than the engine waits
    std::string liveBytes; // what Grow appends, Replace puts in its place
    // kind@seed rebuilds this very input from the same corpus.
    std::string recipe() const { return kind + "@" + hex64(seed); }
};

// "playlist:hls:fifo" gives "playlist" and rest "hls:fifo".
std::string splitFirst(const std::string &s, std::string &rest);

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
    static const std::vector<std::string> &playlistFormats();
    static const std::vector<std::string> &playlistTargets();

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

} // namespace fuzz
