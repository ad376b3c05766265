/*
 * Builds one test input on disk from a 64-bit seed. choose() draws a family by weight and then a
 * variant (both may be forced by a recipe string), and make() dispatches to one make* method. That
 * method names the file, writes it under the input's folder and fills Input's path, detail and
 * live fields. Every draw comes from one Rng seeded with the input's seed, in a fixed order, so
 * the same seed and corpus rebuild the same bytes. Pipe writers and sockets the input needs go
 * into the caller's Holdings, which must outlive the run that reads the input.
 */
#include "Inputs.h"

#include "Corpus.h"
#include "Mutate.h"

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace fuzz {

namespace {

struct Weighted {
    const char *name;
    int weight;
};

// The weights sum to 100, so each weight is a percentage. For example, a roll of 55 passes
// mutate's 50, leaves 5, and lands in seed.
const Weighted kFamilies[] = {
    {"mutate", 50}, {"seed", 8}, {"random", 5}, {"wav", 7}, {"special", 10}, {"playlist", 14}, {"live", 6},
};

const std::vector<std::string> kSpecials = {
    "fifo",         "fifo-trickle", "fifo-stall", "zero-link",   "null-link",    "urandom-link",
    "kmsg-link",    "pagemap-link", "maps-link",  "stdin-link",  "dir",          "dir-with-files",
    "socket",       "dangling-link", "loop-link", "deep-link",   "link-to-dir",  "link-to-valid",
    "sparse-huge",  "sparse-hole",  "unreadable", "slow-reads",  "stalled-read",
};

const std::vector<std::string> kLive = {"vanish", "truncate", "grow", "replace", "scribble"};

const std::vector<std::string> kWavFields = {"rate", "channels", "bits", "align", "byterate",
                                             "datasize", "riffsize", "fmtsize", "tag"};

struct Magic {
    const char *name;
    const char *bytes;
    size_t size;
};
// Each entry's size is the count of header bytes to copy. It is given explicitly because several
// headers contain NUL bytes that strlen would stop at.
const Magic kMagics[] = {
    {"plain", "", 0},
    {"id3", "ID3\x04\x00\x00", 6},
    {"mpeg", "\xff\xfb\x90\x64", 4},
    {"riff", "RIFF\xff\xff\xff\x7fWAVEfmt ", 16},
    {"flac", "fLaC\x00\x00\x00\x22", 8},
    {"ogg", "OggS\x00\x02", 6},
    {"ebml", "\x1a\x45\xdf\xa3", 4},
    {"ftyp", "\x00\x00\x00\x18" "ftypM4A ", 12},
    {"form", "FORM\x7f\xff\xff\xff" "AIFF", 12},
    {"caff", "caff\x00\x01\x00\x00", 8},
    {"wvpk", "wvpk", 4},
    {"ac3", "\x0b\x77", 2},
    {"adts", "\xff\xf1", 2},
    {"ape", "MAC ", 4},
    {"tta", "TTA1", 4},
    {"hls", "#EXTM3U\n#EXT-X-TARGETDURATION:1\n", 32},
    {"concat", "ffconcat version 1.0\n", 21},
    {"xml", "<?xml version=\"1.0\"?>\n<MPD ", 28},
};

// Appends little-endian. For example, put16 of 0x1234 appends 0x34 then 0x12, and put32 writes its
// low half first.
void put16(std::string &b, uint32_t v)
{
    b += char(v & 0xff);
    b += char((v >> 8) & 0xff);
}

void put32(std::string &b, uint32_t v)
{
    put16(b, v & 0xffff);
    put16(b, v >> 16);
}

} // namespace

// Splits at the first colon only. For example, "live:grow:a.mp3" gives "live" with rest
// "grow:a.mp3", and a string without a colon comes back whole with rest emptied.
std::string splitFirst(const std::string &s, std::string &rest)
{
    const auto colon = s.find(':');
    if (colon == std::string::npos) {
        rest.clear();
        return s;
    }
    rest = s.substr(colon + 1);
    return s.substr(0, colon);
}

// ---------------------------------------------------------------- workshop

Workshop::Workshop(const Corpus &corpus, int blackholePort) : corpus_(corpus), blackholePort_(blackholePort) {}

std::string Workshop::describeKinds()
{
    std::string s;
    auto list = [&](const char *family, const std::vector<std::string> &variants) {
        s += std::string("  ") + family + ":";
        for (const auto &v : variants)
            s += " " + v;
        s += "\n";
    };
    s += "  mutate:<seed>       byte changes to a corpus seed (bit flips, numbers, cuts, joins, ...)\n";
    s += "  seed:<seed>         a corpus seed as it is\n";
    std::vector<std::string> magics;
    for (const Magic &m : kMagics)
        magics.push_back(m.name);
    list("random", magics);
    s += "  wav:<field>=<n>     a PCM WAV with one header field set to n; fields:";
    for (const auto &f : kWavFields)
        s += " " + f;
    s += "\n";
    list("special", kSpecials);
    list("playlist:<format>", playlistFormats());
    list("playlist:<format>:<target>", playlistTargets());
    s += "  live:<event>:<seed>  a seed changed on disk while it plays; events:";
    for (const auto &e : kLive)
        s += " " + e;
    s += "\n";
    return s;
}

std::string Workshop::drawVariant(Rng &rng, const std::string &family) const
{
    // Mutations start from a valid seed three times in four. Plain seeds are taken as they are
    // more often from the hostile set.
    if (family == "mutate")
        return (rng.chance(0.75) ? rng.pick(corpus_.valid()) : rng.pick(corpus_.hostile()))->name;
    if (family == "seed")
        return (rng.chance(0.4) ? rng.pick(corpus_.valid()) : rng.pick(corpus_.hostile()))->name;
    if (family == "random")
        return kMagics[rng.below(sizeof kMagics / sizeof kMagics[0])].name;
    if (family == "wav") {
        const std::string &field = rng.pick(kWavFields);
        // The base 88200 makes the near-size draws of interestingNumber land around that value.
        // The mask then trims the number to the field's width, so a draw of ~0ull becomes 65535
        // for channels and 4294967295 for rate.
        uint64_t value = interestingNumber(rng, 88200);
        const bool narrow = field == "channels" || field == "bits" || field == "align" || field == "tag";
        value &= narrow ? 0xffff : 0xffffffff;
        return field + "=" + std::to_string(value);
    }
    if (family == "special")
        return rng.pick(kSpecials);
    if (family == "playlist")
        return rng.pick(playlistFormats()) + ":" + rng.pick(playlistTargets());
    if (family == "live")
        return rng.pick(kLive) + ":" + rng.pick(corpus_.valid())->name;
    throw std::runtime_error("unknown kind " + family);
}

Workshop::Choice Workshop::choose(Rng &rng, const std::string &forced) const
{
    // Sums the weights on every call rather than hard-coding 100, so the weights can change
    // without the roll going out of step.
    int total = 0;
    for (const Weighted &f : kFamilies)
        total += f.weight;
    // The family roll is always drawn, even when a family is forced. This keeps the Rng stream in
    // the same position for every later draw.
    int roll = int(rng.below(uint64_t(total)));
    Choice c;
    for (const Weighted &f : kFamilies) {
        if (roll < f.weight) {
            c.family = f.name;
            break;
        }
        roll -= f.weight;
    }
    std::string forcedVariant;
    const std::string forcedFamily = splitFirst(forced, forcedVariant);
    if (!forcedFamily.empty())
        c.family = forcedFamily;
    // drawVariant runs even when a variant is forced, so the draws it consumes still happen. It
    // also supplies the target when a playlist is forced by format alone.
    c.variant = drawVariant(rng, c.family);
    if (!forcedVariant.empty()) {
        // A playlist may be forced by format alone; its target is still drawn.
        if (c.family == "playlist" && forcedVariant.find(':') == std::string::npos)
            c.variant = forcedVariant + c.variant.substr(c.variant.find(':'));
        else
            c.variant = forcedVariant;
    }
    return c;
}

std::string Workshop::kindOf(uint64_t seed, const std::string &forced) const
{
    Rng rng(seed);
    const Choice c = choose(rng, forced);
    return c.family + ":" + c.variant;
}

std::string Workshop::inputName(Rng &rng, const std::string &extension) const
{
    static const std::vector<std::string> others = {"wav", "ogg", "flac", "m4a", "MP3", "", "m3u8", "txt"};
    const double roll = rng.unit();
    // A roll below 0.7 gives mp3, a roll below 0.9 gives the seed's own extension, and anything
    // else gives a pick from others. An empty extension, whether drawn or passed in, gives the
    // bare name "in".
    const std::string ext = roll < 0.7 ? "mp3" : roll < 0.9 ? extension : rng.pick(others);
    return ext.empty() ? "in" : "in." + ext;
}

const std::string &Workshop::validBytes(Rng &rng, bool compressed, std::string *name) const
{
    const Seed *s = rng.pick(corpus_.valid());
    if (compressed) {
        // When compressed is set, redraws up to 32 times for a seed no larger than 48000 bytes.
        // After 32 misses, the last draw is kept whatever its size.
        for (int i = 0; i < 32 && s->bytes.size() > 48000; ++i)
            s = rng.pick(corpus_.valid());
    }
    if (name)
        *name = s->name;
    return s->bytes;
}

Input Workshop::make(uint64_t seed, const std::string &forced, const std::string &dir, Holdings &holdings) const
{
    Rng rng(seed);
    const Choice c = choose(rng, forced);
    Input in;
    in.kind = c.family + ":" + c.variant;
    in.seed = seed;
    in.dir = dir;
    // Only these six families are handled. Any other family name, including an unknown forced one,
    // throws here after the choice has been made.
    if (c.family == "mutate" || c.family == "seed")
        makeSeed(rng, in, c.variant, c.family == "mutate");
    else if (c.family == "random")
        makeRandom(rng, in, c.variant);
    else if (c.family == "wav")
        makeWav(rng, in, c.variant);
    else if (c.family == "special")
        makeSpecial(rng, in, c.variant, holdings);
    else if (c.family == "playlist")
        makePlaylist(rng, in, c.variant, holdings);
    else if (c.family == "live")
        makeLive(rng, in, c.variant);
    else
        throw std::runtime_error("unknown kind " + c.family);
    return in;
}

void Workshop::makeSeed(Rng &rng, Input &in, const std::string &name, bool mutated) const
{
    const Seed *seed = corpus_.find(name);
    if (!seed)
        throw std::runtime_error("no seed " + name + " in the corpus");
    in.path = in.dir + "/" + inputName(rng, seed->extension());
    if (!mutated) {
        writeFile(in.path, seed->bytes);
        in.detail = name + " as it is";
        return;
    }
    std::string what;
    writeFile(in.path, mutate(rng, seed->bytes, seed->extension(), corpus_, what));
    in.detail = what + " of " + name;
}

void Workshop::makeRandom(Rng &rng, Input &in, const std::string &magic) const
{
    std::string bytes;
    for (const Magic &m : kMagics) {
        if (magic == m.name)
            bytes.assign(m.bytes, m.size);
    }
    // The random tail is appended after the magic header, which is empty for "plain", with a drawn
    // length up to 1 << 20. Each byte takes the low byte of one rng.next().
    const size_t size = size_t(rng.skewed(1 << 20));
    const size_t at = bytes.size();
    bytes.resize(at + size);
    for (size_t i = at; i < bytes.size(); ++i)
        bytes[i] = char(rng.next());
    in.path = in.dir + "/" + inputName(rng, "mp3");
    writeFile(in.path, bytes);
    in.detail = std::to_string(bytes.size()) + " random bytes after a " + magic + " header";
}

// A PCM WAV made by hand, with one header field set to a number that a
// damaged or malicious file could hold; the rest stays consistent with it.
void Workshop::makeWav(Rng &rng, Input &in, const std::string &variant) const
{
    const auto eq = variant.find('=');
    const std::string field = variant.substr(0, eq);
    // A variant without "=" sets the field to 0. A non-numeric value makes std::stoull throw.
    const uint64_t value = eq == std::string::npos ? 0 : std::stoull(variant.substr(eq + 1));
    uint32_t rate = 44100, channels = 2, bits = 16, tag = 1;
    if (field == "rate")
        rate = uint32_t(value);
    else if (field == "channels")
        channels = uint32_t(value) & 0xffff;
    else if (field == "bits")
        bits = uint32_t(value) & 0xffff;
    else if (field == "tag")
        tag = uint32_t(value) & 0xffff;
    // The samples are a sine tone at a drawn pitch, always written as two 16-bit samples per frame
    // (4 bytes), whatever the channels and bits fields say.
    const uint32_t frames = uint32_t(rng.range(1, 30000));
    std::string pcm;
    pcm.reserve(size_t(frames) * 4);
    const double step = 2 * M_PI * double(rng.range(100, 3000)) / 44100.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = uint16_t(int16_t(std::lround(12000 * std::sin(step * i))));
        put16(pcm, v);
        put16(pcm, v);
    }
    // The derived fields are computed from the possibly overridden channels, bits and rate. This
    // keeps them consistent with the changed field, and only then are align, byterate, datasize or
    // fmtsize themselves overridden.
    uint32_t align = (channels * bits / 8) & 0xffff;
    uint32_t byteRate = uint32_t(uint64_t(rate) * align);
    uint32_t dataSize = uint32_t(pcm.size());
    uint32_t fmtSize = 16;
    if (field == "align")
        align = uint32_t(value) & 0xffff;
    else if (field == "byterate")
        byteRate = uint32_t(value);
    else if (field == "datasize")
        dataSize = uint32_t(value);
    else if (field == "fmtsize")
        fmtSize = uint32_t(value);
    // The counts are "WAVE" (4), the "fmt " header (8), the 16-byte fmt body and the "data" header
    // (8), plus the samples. For example, 1000 frames give 4000 PCM bytes and a riffSize of 4036.
    uint32_t riffSize = 4 + 8 + 16 + 8 + uint32_t(pcm.size());
    if (field == "riffsize")
        riffSize = uint32_t(value);
    std::string b = "RIFF";
    put32(b, riffSize);
    b += "WAVEfmt ";
    put32(b, fmtSize);
    put16(b, tag);
    put16(b, channels);
    put32(b, rate);
    put32(b, byteRate);
    put16(b, align);
    put16(b, bits);
    b += "data";
    put32(b, dataSize);
    b += pcm;
    in.path = in.dir + "/" + inputName(rng, "wav");
    writeFile(in.path, b);
    in.detail = "PCM WAV with " + variant;
}

void Workshop::makeSpecial(Rng &rng, Input &in, const std::string &what, Holdings &holdings) const
{
    std::string seedName;
    // Draws the bytes before the variant branches, so the Rng sequence is the same whatever
    // special is made, even for kinds that never use the bytes.
    const std::string &bytes = validBytes(rng, true, &seedName);
    in.path = in.dir + "/" + inputName(rng, "mp3");
    const std::string &p = in.path;
    in.detail = what;
    if (what == "fifo") {
        makeFifo(p);
    } else if (what == "fifo-trickle" || what == "fifo-stall") {
        makeFifo(p);
        // The writer feeds 512 bytes every 10 ms. Holdings keeps it, so it keeps serving readers
        // after make() returns.
        holdings.writers.push_back(std::make_unique<PipeWriter>(p, bytes, what == "fifo-stall", 512, 10));
        in.detail += " fed with " + seedName;
    } else if (what == "zero-link") {
        makeLink("/dev/zero", p);
    } else if (what == "null-link") {
        makeLink("/dev/null", p);
    } else if (what == "urandom-link") {
        makeLink("/dev/urandom", p);
    } else if (what == "kmsg-link") {
        makeLink("/proc/kmsg", p);
    } else if (what == "pagemap-link") {
        makeLink("/proc/self/pagemap", p);
    } else if (what == "maps-link") {
        makeLink("/proc/self/maps", p);
    } else if (what == "stdin-link") {
        makeLink("/dev/stdin", p);
    } else if (what == "dir" || what == "dir-with-files") {
        ::mkdir(p.c_str(), 0700);
        if (what == "dir-with-files")
            writeFile(p + "/" + seedName, bytes);
    } else if (what == "socket") {
        holdings.fds.push_back(makeSocket(p));
    } else if (what == "dangling-link") {
        makeLink(in.dir + "/nothing-here.mp3", p);
    } else if (what == "loop-link") {
        // A link that names itself makes any lookup through it fail with ELOOP.
        makeLink(p, p);
    } else if (what == "deep-link") {
        // Past the kernel's limit of 40 links in one lookup.
        writeFile(in.dir + "/l0.mp3", bytes);
        // The targets are relative, so each link resolves inside in.dir. p points at l45, which
        // gives a chain of 46 links before the real file l0.mp3 is reached.
        for (int i = 1; i <= 45; ++i)
            makeLink("l" + std::to_string(i - 1) + ".mp3", in.dir + "/l" + std::to_string(i) + ".mp3");
        makeLink("l45.mp3", p);
    } else if (what == "link-to-dir") {
        makeLink(in.dir, p);
    } else if (what == "link-to-valid") {
        writeFile(in.dir + "/" + seedName, bytes);
        makeLink(seedName, p);
    } else if (what == "sparse-huge" || what == "sparse-hole") {
        // The size falls between 4 GiB and just under 8 GiB. For example, a draw of 100 gives
        // 4294967396 bytes, with the seed's bytes at the start, or at the very end for
        // sparse-hole.
        const uint64_t size = (uint64_t(1) << 32) + uint64_t(rng.below(uint64_t(1) << 32));
        makeSparse(p, bytes, size, what == "sparse-hole");
        in.detail += " of " + std::to_string(size) + " bytes around " + seedName;
    } else if (what == "unreadable") {
        writeFile(p, bytes);
        ::chmod(p.c_str(), 0);
    } else if (what == "slow-reads" || what == "stalled-read") {
        // A plain file on storage that answers slowly, or once not at all:
        // the engine's read hook stands in for the storage.
        writeFile(p, bytes);
        // slow-reads gets a delay of at least 1 ms. stalled-read leaves the delay at 0 and instead
        // sets stallOnce.
        in.readDelayMs = what == "slow-reads" ? int(1 + rng.skewed(99)) : 0;
        in.stallOnce = what == "stalled-read";
        in.detail += " (" + seedName + (in.stallOnce ? ", one read stalls past the deadline)"
                                                       : ", " + std::to_string(in.readDelayMs) + " ms per read)");
    } else {
        throw std::runtime_error("unknown special file " + what);
    }
}

void Workshop::makeLive(Rng &rng, Input &in, const std::string &variant) const
{
    std::string seedName;
    // The variant is "<event>:<seed>". For example, "grow:a.flac" gives event "grow" and seedName
    // "a.flac".
    const std::string event = splitFirst(variant, seedName);
    const Seed *seed = corpus_.find(seedName);
    if (!seed)
        throw std::runtime_error("no seed " + seedName + " in the corpus");
    in.path = in.dir + "/" + inputName(rng, seed->extension());
    writeFile(in.path, seed->bytes);
    in.detail = seedName + ", " + event + " while it plays";
    if (event == "vanish") {
        in.live = Live::Vanish;
    } else if (event == "truncate") {
        in.live = Live::Truncate;
    } else if (event == "grow" || event == "replace") {
        in.live = event == "grow" ? Live::Grow : Live::Replace;
        std::string other;
        // Grow and Replace need their replacement bytes drawn now, so a recipe replays them.
        // validBytes is called uncompressed here, so the replacement seed may be of any size.
        in.liveBytes = validBytes(rng, false, &other);
        in.detail += " (" + other + ")";
    } else if (event == "scribble") {
        in.live = Live::Scribble;
    } else {
        throw std::runtime_error("unknown live event " + event);
    }
}

} // namespace fuzz
