/*
 * Changes a seed's bytes with one to a few random operations and records their names in what,
 * joined by "+", such as "bitflip+splice". Positions lean toward the first 512 bytes and toward
 * spots just after known chunk tags, where headers keep lengths and rates. interestingNumber
 * supplies boundary values, common sample rates and near-size values for those fields. Operations
 * that join or splice pull other seeds from the corpus, preferring ones with the same extension.
 * After each operation the data is cut back to kMaxSize.
 */
#include "Mutate.h"

#include "Corpus.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace fuzz {

namespace {

// The cap is 8 MiB, applied after every operation so that repeated extends and joins cannot grow
// without bound.
constexpr size_t kMaxSize = size_t(8) << 20;

// Four-character codes after which lengths, counts and rates follow; writing
// numbers right behind them reaches the fields that parsers trust.
const std::array<const char *, 27> kTags = {
    "RIFF", "fmt ", "data", "LIST", "fact", "Xing", "Info", "LAME", "fLaC", "OggS", "OpusHead",
    "\x01vorbis", "moov", "trak", "mdhd", "stsz", "stts", "stsc", "stco", "esds", "mp4a",
    "COMM", "SSND", "desc", "pakt", "wvpk", "TTA1"};

size_t headerBiased(Rng &rng, size_t size)
{
    if (size == 0)
        return 0;
    // Half the draws fall within the first 512 bytes, or the whole file if it is shorter. The
    // other half may fall anywhere.
    if (rng.chance(0.5))
        return size_t(rng.below(std::min<size_t>(size, 512)));
    return size_t(rng.below(size));
}

// A place just behind a known tag, if the data has one; else anywhere.
size_t fieldPosition(Rng &rng, const std::string &data)
{
    if (rng.chance(0.6)) {
        const std::string tag = kTags[size_t(rng.below(kTags.size()))];
        // Searches only the first 64 KiB, so a huge input does not cost a full scan per number
        // written.
        const size_t limit = std::min<size_t>(data.size(), 1 << 16);
        const size_t at = data.substr(0, limit).find(tag);
        if (at != std::string::npos)
            return std::min(data.size() - 1, at + tag.size() + size_t(rng.below(24)));
    }
    return headerBiased(rng, data.size());
}

void put(std::string &data, size_t at, uint64_t value, int bytes, bool bigEndian)
{
    for (int i = 0; i < bytes && at + size_t(i) < data.size(); ++i) {
        // For example, writing 0x1234 in 2 bytes gives 0x12 0x34 big-endian or 0x34 0x12
        // little-endian. Bytes that would fall past the end are dropped rather than appended.
        const int shift = bigEndian ? 8 * (bytes - 1 - i) : 8 * i;
        data[at + size_t(i)] = char((value >> shift) & 0xff);
    }
}

const Seed &otherSeed(Rng &rng, const Corpus &corpus, const std::string &likeExtension)
{
    // Half the time, tries for a valid seed of the same extension so that the splices stay
    // format-alike. If none exists, it falls through to the general draw.
    if (!likeExtension.empty() && rng.chance(0.5)) {
        std::vector<const Seed *> same;
        for (const Seed *s : corpus.valid()) {
            if (s->extension() == likeExtension)
                same.push_back(s);
        }
        if (!same.empty())
            return *rng.pick(same);
    }
    // 80% of draws come from the valid seeds and 20% from the hostile ones.
    return rng.chance(0.8) ? *rng.pick(corpus.valid()) : *rng.pick(corpus.hostile());
}

std::string randomBytes(Rng &rng, size_t n)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; i += 8) {
        const uint64_t v = rng.next();
        // Fills 8 bytes per draw, and the last copy is shortened to what remains. For example, n =
        // 10 uses two draws, copying 8 bytes and then 2.
        std::memcpy(&s[i], &v, std::min<size_t>(8, n - i));
    }
    return s;
}

} // namespace

uint64_t interestingNumber(Rng &rng, uint64_t size)
{
    static const uint64_t fixed[] = {0,          1,          2,          3,          0x7f,       0x80,
                                     0xff,       0x100,      0x7fff,     0x8000,     0xffff,     0x10000,
                                     0x7fffffff, 0x80000000, 0xffffffff, 0xfffffffe, 8000,       11025,
                                     22050,      44100,      48000,      96000,      14986308,   384000,
                                     1u << 20,   1u << 24,   0xfffffff0, 0x7ffffffffffffffful, ~0ull};
    // One draw in four gives size offset by a small amount, one gives a raw 64-bit value, and two
    // give an entry from the fixed list.
    switch (rng.below(4)) {
    case 0:
        return size + rng.range(-2, 2);
    case 1:
        return rng.next();
    default:
        return fixed[rng.below(sizeof fixed / sizeof fixed[0])];
    }
}

std::string mutate(Rng &rng, std::string data, const std::string &extension, const Corpus &corpus, std::string &what)
{
    const char *const names[] = {"bitflip", "bytes", "number", "truncate", "header", "splice", "cat",
                                 "dup",     "drop",  "insert", "repeat",   "extend", "swap"};
    // Runs at least one operation. Each operation uses the size taken at its start, so positions
    // drawn within it refer to the data before that change.
    const int ops = 1 + int(rng.skewed(3));
    for (int op = 0; op < ops; ++op) {
        const int kind = int(rng.below(13));
        // what is appended to, not reset, so the caller's existing text gets the names added after
        // a "+".
        if (!what.empty())
            what += "+";
        what += names[kind];
        const size_t size = data.size();
        switch (kind) {
        case 0: { // bit flips, most near the top where the headers are
            const uint64_t n = 1 + rng.skewed(63);
            for (uint64_t i = 0; i < n && size; ++i)
                data[headerBiased(rng, size)] ^= char(1 << rng.below(8));
            break;
        }
        case 1: {
            static const unsigned char values[] = {0, 1, 0x7f, 0x80, 0xfe, 0xff, 0x20, 0x0a};
            const uint64_t n = 1 + rng.skewed(31);
            for (uint64_t i = 0; i < n && size; ++i)
                data[headerBiased(rng, size)] = char(rng.chance(0.7) ? values[rng.below(8)] : rng.next());
            break;
        }
        case 2: { // a number where a length, count or rate is kept
            const uint64_t n = 1 + rng.skewed(3);
            for (uint64_t i = 0; i < n && size; ++i) {
                static const int widths[] = {1, 2, 3, 4, 4, 4, 8};
                put(data, fieldPosition(rng, data), interestingNumber(rng, size), widths[rng.below(7)], rng.chance(0.5));
            }
            break;
        }
        case 3:
            // With 40% chance, the new length comes from a skewed draw. Otherwise it is uniform up
            // to and including the full size, which leaves the data unchanged.
            data.resize(rng.chance(0.4) ? size_t(rng.skewed(size)) : size_t(rng.below(size + 1)));
            break;
        case 4: { // a stretch of the header made zero, all ones or noise
            if (!size)
                break;
            const size_t at = size_t(rng.below(std::min<size_t>(size, 512)));
            const size_t len = std::min<size_t>(size - at, 1 + rng.skewed(63));
            const int fill = int(rng.below(3));
            for (size_t i = 0; i < len; ++i)
                data[at + i] = fill == 0 ? '\0' : fill == 1 ? char(0xff) : char(rng.next());
            break;
        }
        case 5: { // the head of this file on the tail of another
            const Seed &other = otherSeed(rng, corpus, extension);
            const size_t cut = size_t(rng.below(size + 1));
            const size_t from = size_t(rng.below(other.bytes.size() + 1));
            // Either cut may fall at the very end. An empty head gives only the other seed's tail,
            // and an empty tail gives only this file's head.
            data = data.substr(0, cut) + other.bytes.substr(from);
            break;
        }
        case 6: { // two whole files joined, as cat makes them
            const Seed &other = otherSeed(rng, corpus, extension);
            data = rng.chance(0.7) ? data + other.bytes : other.bytes + data;
            break;
        }
        case 7: { // a range copied elsewhere
            if (!size)
                break;
            const size_t at = size_t(rng.below(size));
            const size_t len = std::min<size_t>(size - at, 1 + rng.skewed(1 << 16));
            // The insertion point may be anywhere, including the end, so the copy can land before,
            // inside or after its source.
            const size_t to = size_t(rng.below(size + 1));
            data.insert(to, data.substr(at, len));
            break;
        }
        case 8: { // a range dropped
            if (!size)
                break;
            const size_t at = size_t(rng.below(size));
            data.erase(at, size_t(1 + rng.skewed(1 << 16)));
            break;
        }
        case 9:
            data.insert(size_t(rng.below(size + 1)), randomBytes(rng, size_t(1 + rng.skewed(4096))));
            break;
        case 10: { // a small range over and over: endless headers, no payload
            if (!size)
                break;
            const size_t at = headerBiased(rng, size);
            const std::string unit = data.substr(at, size_t(1 + rng.skewed(1023)));
            // The repeat count scales so that the inserted run stays near 512 KiB at most. For
            // example, a 1024-byte unit allows 2 to about 514 copies.
            const size_t times = 2 + size_t(rng.skewed(std::max<size_t>(2, (size_t(1) << 19) / unit.size())));
            std::string repeated;
            repeated.reserve(unit.size() * times);
            for (size_t i = 0; i < times; ++i)
                repeated += unit;
            data.insert(at, repeated);
            break;
        }
        case 11: { // junk after the end
            const size_t len = size_t(1 + rng.skewed(1 << 20));
            switch (rng.below(3)) {
            case 0:
                data.append(len, '\0');
                break;
            case 1:
                data.append(len, char(0xff));
                break;
            default:
                data += randomBytes(rng, len);
            }
            break;
        }
        case 12: { // two ranges swapped
            if (size < 2)
                break;
            const size_t len = 1 + size_t(rng.skewed(std::min<size_t>(size / 2, 1 << 14) - 1));
            const size_t a = size_t(rng.below(size - len + 1));
            const size_t b = size_t(rng.below(size - len + 1));
            const std::string first = data.substr(a, len);
            // Both ranges are copied before either replace, so each replace writes the original
            // contents of the other range.
            const std::string second = data.substr(b, len);
            data.replace(b, len, first);
            data.replace(a, len, second);
            break;
        }
        }
        // Truncating after each operation keeps the next operation's size, and its positions,
        // within 8 MiB.
        if (data.size() > kMaxSize)
            data.resize(kMaxSize);
    }
    return data;
}

} // namespace fuzz
