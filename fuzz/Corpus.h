#pragma once

#include <string>
#include <vector>

namespace fuzz {

struct Seed {
    std::string name;  // as in the manifest: v-* valid, h-* hostile
    std::string bytes;
    bool hostile = false;
    std::string extension() const;
};

// The seed files that make_corpus.py wrote, in manifest order (the order
// in which recipes number them, so a recipe names the same seed everywhere).
class Corpus {
public:
    bool load(const std::string &dir, std::string &error);
    const std::vector<Seed> &seeds() const { return seeds_; }
    const std::vector<const Seed *> &valid() const { return valid_; }
    const std::vector<const Seed *> &hostile() const { return hostile_; }
    const Seed *find(const std::string &name) const;
    const std::string &dir() const { return dir_; }

private:
    std::string dir_;
    std::vector<Seed> seeds_;
    std::vector<const Seed *> valid_;
    std::vector<const Seed *> hostile_;
};

} // namespace fuzz
