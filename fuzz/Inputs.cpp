#include "Inputs.h"

#include "Corpus.h"
#include "Mutate.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fuzz {

namespace {

struct Weighted {
    const char *name;
    int weight;
};

const Weighted kFamilies[] = {
    {"mutate", 50}, {"seed", 8}, {"random", 5}, {"wav", 7}, {"special", 10}, {"playlist", 14}, {"live", 6},
};

const std::vector<std::string> kSpecials = {
    "fifo",         "fifo-trickle", "fifo-stall", "zero-link",   "null-link",    "urandom-link",
    "kmsg-link",    "pagemap-link", "maps-link",  "stdin-link",  "dir",          "dir-with-files",
    "socket",       "dangling-link", "loop-link", "deep-link",   "link-to-dir",  "link-to-valid",
    "sparse-huge",  "sparse-hole",  "unreadable",
};

const std::vector<std::string> kFormats = {
    "concat", "concat-two", "hls", "hls-live", "hls-key", "hls-map", "hls-variant", "dash", "m3u-bare",
};

const std::vector<std::string> kTargets = {
    "fifo",         "fifo-stall",   "fifo-trickle",  "zero",       "urandom",     "kmsg",
    "pagemap",      "dir",          "socket",        "good",       "missing",     "self",
    "ring",         "nested",       "sparse",        "abs-zero",   "proto-zero",  "http-refused",
    "http-blackhole", "https-blackhole", "tcp-blackhole", "udp",   "rtmp-blackhole", "subfile-zero",
    "concat-proto",
};

const std::vector<std::string> kLive = {"vanish", "truncate", "grow", "replace", "scribble"};

const std::vector<std::string> kWavFields = {"rate", "channels", "bits", "align", "byterate",
                                             "datasize", "riffsize", "fmtsize", "tag"};

struct Magic {
    const char *name;
    const char *bytes;
    size_t size;
};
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

void writeFile(const std::string &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void makeLink(const std::string &target, const std::string &path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot link " + path + ": " + std::strerror(errno));
}

void makeFifo(const std::string &path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make pipe " + path + ": " + std::strerror(errno));
}

int makeSocket(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot make socket " + path + ": " + std::strerror(errno));
    }
    return fd;
}

// A file that claims gigabytes but holds only a seed: the rest is a hole that
// reads as zeros at memory speed.
void makeSparse(const std::string &path, const std::string &head, uint64_t size, bool holeFirst)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make " + path);
    const off_t at = holeFirst ? off_t(size - head.size()) : 0;
    const bool ok = ::pwrite(fd, head.data(), head.size(), at) == ssize_t(head.size()) &&
                    ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot size " + path);
}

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

} // namespace

// ---------------------------------------------------------------- pipes

PipeWriter::PipeWriter(std::string path, std::string data, bool stall, size_t chunk, int intervalMs)
    : path_(std::move(path)), data_(std::move(data)), stall_(stall), chunk_(chunk), intervalMs_(intervalMs)
{
    thread_ = std::thread([this] { run(); });
}

PipeWriter::~PipeWriter()
{
    stop_ = true;
    thread_.join();
}

void PipeWriter::run()
{
    // Serve every reader in turn: a voice that loops opens the file again.
    while (!stop_) {
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) { // no reader yet
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const bool served = feed(fd);
        if (served && stall_) {
            while (!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    }
}

bool PipeWriter::feed(int fd)
{
    const size_t limit = stall_ ? std::min<size_t>(data_.size(), 1024) : data_.size();
    size_t done = 0;
    while (done < limit && !stop_) {
        pollfd p{fd, POLLOUT, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::write(fd, data_.data() + done, std::min(chunk_, limit - done));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return false; // the reader went away
        }
        done += size_t(n);
        if (intervalMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs_));
    }
    return true;
}

Holdings::~Holdings()
{
    writers.clear();
    for (int fd : fds)
        ::close(fd);
}

// ---------------------------------------------------------------- blackhole

Blackhole::Blackhole()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 4096) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
        port_ = ntohs(addr.sin_port);
    } else if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Blackhole::~Blackhole()
{
    if (fd_ >= 0)
        ::close(fd_);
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
    list("playlist:<format>", kFormats);
    list("playlist:<format>:<target>", kTargets);
    s += "  live:<event>:<seed>  a seed changed on disk while it plays; events:";
    for (const auto &e : kLive)
        s += " " + e;
    s += "\n";
    return s;
}

std::string Workshop::drawVariant(Rng &rng, const std::string &family) const
{
    if (family == "mutate")
        return (rng.chance(0.75) ? rng.pick(corpus_.valid()) : rng.pick(corpus_.hostile()))->name;
    if (family == "seed")
        return (rng.chance(0.4) ? rng.pick(corpus_.valid()) : rng.pick(corpus_.hostile()))->name;
    if (family == "random")
        return kMagics[rng.below(sizeof kMagics / sizeof kMagics[0])].name;
    if (family == "wav") {
        const std::string &field = rng.pick(kWavFields);
        uint64_t value = interestingNumber(rng, 88200);
        const bool narrow = field == "channels" || field == "bits" || field == "align" || field == "tag";
        value &= narrow ? 0xffff : 0xffffffff;
        return field + "=" + std::to_string(value);
    }
    if (family == "special")
        return rng.pick(kSpecials);
    if (family == "playlist")
        return rng.pick(kFormats) + ":" + rng.pick(kTargets);
    if (family == "live")
        return rng.pick(kLive) + ":" + rng.pick(corpus_.valid())->name;
    throw std::runtime_error("unknown kind " + family);
}

Workshop::Choice Workshop::choose(Rng &rng, const std::string &forced) const
{
    int total = 0;
    for (const Weighted &f : kFamilies)
        total += f.weight;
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
    const std::string ext = roll < 0.7 ? "mp3" : roll < 0.9 ? extension : rng.pick(others);
    return ext.empty() ? "in" : "in." + ext;
}

const std::string &Workshop::validBytes(Rng &rng, bool compressed, std::string *name) const
{
    const Seed *s = rng.pick(corpus_.valid());
    if (compressed) {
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
    const uint32_t frames = uint32_t(rng.range(1, 30000));
    std::string pcm;
    pcm.reserve(size_t(frames) * 4);
    const double step = 2 * M_PI * double(rng.range(100, 3000)) / 44100.0;
    for (uint32_t i = 0; i < frames; ++i) {
        const auto v = uint16_t(int16_t(std::lround(12000 * std::sin(step * i))));
        put16(pcm, v);
        put16(pcm, v);
    }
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
    const std::string &bytes = validBytes(rng, true, &seedName);
    in.path = in.dir + "/" + inputName(rng, "mp3");
    const std::string &p = in.path;
    in.detail = what;
    if (what == "fifo") {
        makeFifo(p);
    } else if (what == "fifo-trickle" || what == "fifo-stall") {
        makeFifo(p);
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
        makeLink(p, p);
    } else if (what == "deep-link") {
        // Past the kernel's limit of 40 links in one lookup.
        writeFile(in.dir + "/l0.mp3", bytes);
        for (int i = 1; i <= 45; ++i)
            makeLink("l" + std::to_string(i - 1) + ".mp3", in.dir + "/l" + std::to_string(i) + ".mp3");
        makeLink("l45.mp3", p);
    } else if (what == "link-to-dir") {
        makeLink(in.dir, p);
    } else if (what == "link-to-valid") {
        writeFile(in.dir + "/" + seedName, bytes);
        makeLink(seedName, p);
    } else if (what == "sparse-huge" || what == "sparse-hole") {
        const uint64_t size = (uint64_t(1) << 32) + uint64_t(rng.below(uint64_t(1) << 32));
        makeSparse(p, bytes, size, what == "sparse-hole");
        in.detail += " of " + std::to_string(size) + " bytes around " + seedName;
    } else if (what == "unreadable") {
        writeFile(p, bytes);
        ::chmod(p.c_str(), 0);
    } else {
        throw std::runtime_error("unknown special file " + what);
    }
}

std::string Workshop::makeTarget(Rng &rng, Input &in, const std::string &target, const std::string &self,
                                 Holdings &holdings) const
{
    const std::string port = std::to_string(blackholePort_);
    auto at = [&](const std::string &name) { return in.dir + "/" + name; };
    std::string seedName;
    const std::string &bytes = validBytes(rng, true, &seedName);
    if (target == "fifo") {
        makeFifo(at("fifo.mp3"));
        return "fifo.mp3";
    }
    if (target == "fifo-stall" || target == "fifo-trickle") {
        const std::string name = target == "fifo-stall" ? "stall.mp3" : "slow.mp3";
        makeFifo(at(name));
        holdings.writers.push_back(std::make_unique<PipeWriter>(at(name), bytes, target == "fifo-stall", 512, 10));
        return name;
    }
    if (target == "zero") {
        makeLink("/dev/zero", at("zero.mp3"));
        return "zero.mp3";
    }
    if (target == "urandom") {
        makeLink("/dev/urandom", at("noise.mp3"));
        return "noise.mp3";
    }
    if (target == "kmsg") {
        makeLink("/proc/kmsg", at("kmsg.mp3"));
        return "kmsg.mp3";
    }
    if (target == "pagemap") {
        makeLink("/proc/self/pagemap", at("pagemap.mp3"));
        return "pagemap.mp3";
    }
    if (target == "dir") {
        ::mkdir(at("folder.mp3").c_str(), 0700);
        return "folder.mp3";
    }
    if (target == "socket") {
        holdings.fds.push_back(makeSocket(at("socket.mp3")));
        return "socket.mp3";
    }
    if (target == "good") {
        const auto dot = seedName.rfind('.');
        const std::string name = "good" + seedName.substr(dot);
        writeFile(at(name), bytes);
        return name;
    }
    if (target == "missing")
        return "missing.mp3";
    if (target == "self")
        return self;
    if (target == "sparse") {
        makeSparse(at("huge.mp3"), bytes, (uint64_t(1) << 32) + 12345, rng.chance(0.5));
        return "huge.mp3";
    }
    if (target == "abs-zero")
        return "/dev/zero";
    if (target == "proto-zero")
        return "file:/dev/zero";
    if (target == "http-refused")
        return "http://127.0.0.1:9/a.mp3";
    if (target == "http-blackhole")
        return "http://127.0.0.1:" + port + "/a.mp3";
    if (target == "https-blackhole")
        return "https://127.0.0.1:" + port + "/a.mp3";
    if (target == "tcp-blackhole")
        return "tcp://127.0.0.1:" + port;
    if (target == "udp")
        return "udp://127.0.0.1:" + port;
    if (target == "rtmp-blackhole")
        return "rtmp://127.0.0.1:" + port + "/live/a";
    if (target == "subfile-zero") {
        makeLink("/dev/zero", at("zero.mp3"));
        return "subfile,,start,0,end,0,,:zero.mp3";
    }
    if (target == "concat-proto") {
        writeFile(at("good.mp3"), bytes);
        makeLink("/dev/zero", at("zero.mp3"));
        return "concat:good.mp3|zero.mp3";
    }
    throw std::runtime_error("unknown playlist target " + target);
}

namespace {
std::string playlistText(const std::string &format, const std::string &target, const std::string &good)
{
    if (format == "concat")
        return "ffconcat version 1.0\nfile " + target + "\n";
    if (format == "concat-two")
        return "ffconcat version 1.0\nfile " + good + "\nduration 0.5\nfile " + target + "\ninpoint 0\n";
    const std::string head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    if (format == "hls")
        return head + "#EXTINF:1,\n" + target + "\n#EXT-X-ENDLIST\n";
    if (format == "hls-live") // no end: the demuxer reloads the list and waits
        return head + "#EXTINF:1,\n" + target + "\n";
    if (format == "hls-key")
        return head + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + target + "\"\n#EXTINF:1,\n" + good + "\n#EXT-X-ENDLIST\n";
    if (format == "hls-map")
        return head + "#EXT-X-MAP:URI=\"" + target + "\"\n#EXTINF:1,\n" + good + "\n#EXT-X-ENDLIST\n";
    if (format == "hls-variant")
        return "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=128000,CODECS=\"mp4a.40.2\"\n" + target + "\n";
    if (format == "dash")
        return "<?xml version=\"1.0\"?>\n<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" type=\"static\" "
               "mediaPresentationDuration=\"PT2S\" minBufferTime=\"PT1S\" "
               "profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\">\n<Period><AdaptationSet "
               "mimeType=\"audio/mp4\"><Representation id=\"a\" bandwidth=\"1\" codecs=\"mp4a.40.2\">"
               "<BaseURL>" + target + "</BaseURL></Representation></AdaptationSet></Period></MPD>\n";
    if (format == "m3u-bare")
        return "#EXTM3U\n#EXTINF:1,a\n" + target + "\n";
    throw std::runtime_error("unknown playlist format " + format);
}
} // namespace

// A playlist or manifest, under a name a playlist could well have in a
// folder of songs, that makes the demuxer open something else.
void Workshop::makePlaylist(Rng &rng, Input &in, const std::string &variant, Holdings &holdings) const
{
    std::string target;
    const std::string format = splitFirst(variant, target);
    static const std::vector<std::string> names = {"list.mp3", "list.mp3", "list.mp3", "list.m3u8", "list.ffconcat"};
    const std::string self = rng.pick(names);
    in.path = in.dir + "/" + self;
    std::string good;
    writeFile(in.dir + "/good.mp3", validBytes(rng, true, &good));
    in.detail = format + " playlist " + self + " naming " + target + " (good.mp3: " + good + ")";
    std::string named;
    if (target == "ring" || target == "nested") {
        // Two lists: each other's target, or an outer one naming an inner
        // one of another kind that names a pipe nobody writes.
        const std::string inner = "inner.mp3";
        std::string innerFormat = rng.pick(kFormats);
        std::string innerTarget = target == "ring" ? self : makeTarget(rng, in, "fifo", self, holdings);
        writeFile(in.dir + "/" + inner, playlistText(innerFormat, innerTarget, "good.mp3"));
        in.detail += " (" + innerFormat + " naming " + innerTarget + ")";
        named = inner;
    } else {
        named = makeTarget(rng, in, target, self, holdings);
    }
    writeFile(in.path, playlistText(format, named, "good.mp3"));
}

void Workshop::makeLive(Rng &rng, Input &in, const std::string &variant) const
{
    std::string seedName;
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
        in.liveBytes = validBytes(rng, false, &other);
        in.detail += " (" + other + ")";
    } else if (event == "scribble") {
        in.live = Live::Scribble;
    } else {
        throw std::runtime_error("unknown live event " + event);
    }
}

} // namespace fuzz
