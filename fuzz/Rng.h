#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

// SplitMix64: small, fast, and the same on every platform, so that a seed
// printed by one run rebuilds the very same input on another machine.
inline uint64_t mix64(uint64_t x)
{
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

inline uint64_t mix64(uint64_t a, uint64_t b) { return mix64(a ^ mix64(b + 0x632be59bd9b4e019ull)); }

class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}

    uint64_t next()
    {
        state_ += 0x9e3779b97f4a7c15ull;
        uint64_t z = state_;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    // Uniform in [0, n); 0 when n is 0.
    uint64_t below(uint64_t n) { return n ? next() % n : 0; }
    // Uniform in [lo, hi].
    int64_t range(int64_t lo, int64_t hi) { return lo + int64_t(below(uint64_t(hi - lo) + 1)); }
    bool chance(double p) { return double(next() >> 11) * 0x1.0p-53 < p; }
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    // Small numbers far more often than large ones: most mutations should
    // change little, a few a lot.
    uint64_t skewed(uint64_t max)
    {
        const int bits = int(below(64));
        const uint64_t cap = bits >= 63 ? ~0ull : (1ull << bits);
        return below(std::min<uint64_t>(cap, max) + 1);
    }
    template <typename T> const T &pick(const std::vector<T> &items) { return items[size_t(below(items.size()))]; }

private:
    uint64_t state_;
};

inline std::string hex64(uint64_t v)
{
    static const char digits[] = "0123456789abcdef";
    std::string s(16, '0');
    for (int i = 15; i >= 0; --i, v >>= 4)
        s[size_t(i)] = digits[v & 15];
    return s;
}

} // namespace fuzz
