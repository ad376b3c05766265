/*
 * Loads a seed corpus from a directory by reading its manifest line by line, reading each listed
 * file whole in binary mode, and marking seeds whose names start with "h-" as hostile. The valid_
 * and hostile_ lists point into seeds_, so seeds_ must not change size after load returns.
 */
#include "Corpus.h"

#include <fstream>
#include <iterator>
#include <sstream>

namespace fuzz {

std::string Seed::extension() const
{
    const auto dot = name.rfind('.');
    // No dot gives an empty string, and "a.b.wav" gives "wav".
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool Corpus::load(const std::string &dir, std::string &error)
{
    dir_ = dir;
    // The old seeds are cleared first, so a failed load leaves a partial or empty corpus.
    seeds_.clear();
    std::ifstream manifest(dir + "/manifest.txt");
    if (!manifest) {
        error = "no manifest.txt in " + dir + " (make it with fuzz/make_corpus.py --out " + dir + ")";
        return false;
    }
    std::string line;
    while (std::getline(manifest, line)) {
        // Only the field before the first tab is the name, and a line without a tab is taken
        // whole.
        const std::string name = line.substr(0, line.find('\t'));
        if (name.empty())
            continue;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        if (!in) {
            error = "seed " + name + " listed but missing in " + dir;
            return false;
        }
        Seed seed;
        seed.name = name;
        seed.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        seed.hostile = name.rfind("h-", 0) == 0;
        seeds_.push_back(std::move(seed));
    }
    if (seeds_.empty()) {
        error = "empty corpus in " + dir;
        return false;
    }
    // The pointers are built only once seeds_ is complete, because a push_back that reallocates
    // would leave them dangling.
    valid_.clear();
    hostile_.clear();
    for (const Seed &s : seeds_)
        (s.hostile ? hostile_ : valid_).push_back(&s);
    if (valid_.empty()) {
        error = "no valid seeds in " + dir;
        return false;
    }
    return true;
}

const Seed *Corpus::find(const std::string &name) const
{
    for (const Seed &s : seeds_) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

} // namespace fuzz
