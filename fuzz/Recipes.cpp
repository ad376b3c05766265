/*
 * Checks that inputs are deterministic. checkRecipes draws seeds from one Rng, makes each input
 * twice from the same seed in folders a and b under work, and compares recipe, detail and files
 * with sameTree. It then checks that kindOf predicts the kind that was made, and remakes b with
 * that kind forced, which must match a as well. listTree gives both sides a sorted list of
 * relative names to compare.
 */
#include "Recipes.h"

#include "Inputs.h"
#include "Rng.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace fuzz {

namespace {

// Names are relative to the top folder, those in a subfolder prefixed like "sub/name". lstat means
// a link to a folder is listed but not entered.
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
    // Sorting makes the comparison independent of readdir's order.
    std::sort(names.begin(), names.end());
    return names;
}

// Two folders hold the same files: same names, types, sizes, contents and
// link targets. Sparse giants are compared by size and their ends.
bool sameTree(const std::string &a, const std::string &b, std::string &why)
{
    const std::vector<std::string> names = listTree(a), other = listTree(b);
    // Names must match before any file is compared.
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
            // Compares the first mebibyte and the last, so a 4 GiB sparse file costs only two
            // reads on each side; for a file under a mebibyte both offsets are 0.
            for (const off_t at : {off_t(0), std::max<off_t>(0, sa.st_size - off_t(block))}) {
                fa.seekg(at);
                fb.seekg(at);
                fa.read(ba.data(), std::streamsize(block));
                fb.read(bb.data(), std::streamsize(block));
                if (fa.gcount() != fb.gcount() || ba.compare(0, size_t(fa.gcount()), bb, 0, size_t(fb.gcount())) != 0) {
                    why = n + " differs in content";
                    return false;
                }
                // A short read sets eof and fail, and the next seekg does nothing until they are
                // cleared.
                fa.clear();
                fb.clear();
            }
        }
    }
    return true;
}

} // namespace

uint64_t checkRecipes(const Workshop &workshop, const std::string &work, uint64_t seed, uint64_t count)
{
    Rng rng(seed);
    uint64_t bad = 0;
    for (uint64_t i = 0; i < count; ++i) {
        // A fresh seed each round from the one sequence, so a run checks count different inputs.
        const uint64_t s = rng.next();
        const std::string a = work + "/a", b = work + "/b";
        std::error_code ec;
        // Errors are ignored, since in the first round the folders do not exist yet.
        fs::remove_all(a, ec);
        fs::remove_all(b, ec);
        fs::create_directories(a);
        fs::create_directories(b);
        // Separate holdings keep each input's pipe writers and descriptors alive until the end of
        // the round.
        Holdings ha, hb;
        // An empty kind leaves the kind to be drawn from the seed.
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
        // Compared with a rather than with ib, so all three makes must agree.
        if (ic.detail != ia.detail || !sameTree(a, b, why)) {
            std::fprintf(stderr, "recipe %s forced differs: %s\n", ia.recipe().c_str(), why.c_str());
            ++bad;
        }
    }
    std::fprintf(stderr, "recipes: %llu checked, %llu do not rebuild their input\n", (unsigned long long)count,
                 (unsigned long long)bad);
    // A nonzero result means at least one recipe failed one of the three checks.
    return bad;
}

} // namespace fuzz
