/*
 * Builds playlist inputs: a list or manifest whose entry sends the demuxer to a hostile target
 * made beside it in the input folder. makePlaylist splits the variant into a format and a target
 * and writes a valid good.mp3 from the corpus. makeTarget then creates the target, which can be a
 * fifo, link, socket, directory or sparse file, or only a URL at the blackhole port. playlistText
 * renders the list around the name it returns. Pipe writers and socket descriptors that must
 * outlive the call are handed to Holdings, and every random choice comes from the passed Rng.
 */
#include "Inputs.h"

#include "Corpus.h"

#include <sys/stat.h>

#include <stdexcept>

namespace fuzz {

namespace {

// Every name here needs a branch in playlistText, which throws on any other format.
const std::vector<std::string> kFormats = {
    "concat", "concat-two", "hls", "hls-live", "hls-key", "hls-map", "hls-variant", "dash", "m3u-bare",
};

// "ring" and "nested" are handled in makePlaylist and every other name in makeTarget, which throws
// on a name it does not know.
const std::vector<std::string> kTargets = {
    "fifo",         "fifo-stall",   "fifo-trickle",  "zero",       "urandom",     "kmsg",
    "pagemap",      "dir",          "socket",        "good",       "missing",     "self",
    "ring",         "nested",       "sparse",        "abs-zero",   "proto-zero",  "http-refused",
    "http-blackhole", "https-blackhole", "tcp-blackhole", "udp",   "rtmp-blackhole", "subfile-zero",
    "concat-proto",
};

} // namespace

const std::vector<std::string> &Workshop::playlistFormats() { return kFormats; }
const std::vector<std::string> &Workshop::playlistTargets() { return kTargets; }

std::string Workshop::makeTarget(Rng &rng, Input &in, const std::string &target, const std::string &self,
                                 Holdings &holdings) const
{
    // The port is fixed for the Workshop, so the network targets below differ only by scheme and
    // path.
    const std::string port = std::to_string(blackholePort_);
    // Files are created under the input folder, but most branches return a bare name so that the
    // list resolves it beside itself.
    auto at = [&](const std::string &name) { return in.dir + "/" + name; };
    std::string seedName;
    // Drawn before the branch for every target, even those that never use the bytes, so the draws
    // made up to here do not depend on which target was chosen.
    const std::string &bytes = validBytes(rng, true, &seedName);
    if (target == "fifo") {
        makeFifo(at("fifo.mp3"));
        return "fifo.mp3";
    }
    if (target == "fifo-stall" || target == "fifo-trickle") {
        const std::string name = target == "fifo-stall" ? "stall.mp3" : "slow.mp3";
        makeFifo(at(name));
        // The writer goes into holdings so it lives as long as the input; the flag is true only
        // for "fifo-stall".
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
        // The descriptor is kept in holdings so the socket stays open while the input plays.
        holdings.fds.push_back(makeSocket(at("socket.mp3")));
        return "socket.mp3";
    }
    if (target == "good") {
        // Keeps the seed's own extension: a seed named "x.flac" gives "good.flac".
        const auto dot = seedName.rfind('.');
        const std::string name = "good" + seedName.substr(dot);
        writeFile(at(name), bytes);
        return name;
    }
    // Nothing is created, so the list names a file that does not exist.
    if (target == "missing")
        return "missing.mp3";
    // The list names itself, so following its entry leads back to the same file.
    if (target == "self")
        return self;
    if (target == "sparse") {
        // (1 << 32) + 12345 is 4294979641 bytes, just past what a 32-bit size can hold.
        makeSparse(at("huge.mp3"), bytes, (uint64_t(1) << 32) + 12345, rng.chance(0.5));
        return "huge.mp3";
    }
    // An absolute path, unlike the "zero" target, which is a link inside the folder.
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
        // The subfile protocol is given start 0 and end 0 over the link to /dev/zero.
        return "subfile,,start,0,end,0,,:zero.mp3";
    }
    if (target == "concat-proto") {
        writeFile(at("good.mp3"), bytes);
        makeLink("/dev/zero", at("zero.mp3"));
        // The concat protocol joins a real file with an endless stream of zeros.
        return "concat:good.mp3|zero.mp3";
    }
    throw std::runtime_error("unknown playlist target " + target);
}

namespace {
// `target` is the entry under test and `good` the name used for the list's other entries; both are
// pasted in as they are.
std::string playlistText(const std::string &format, const std::string &target, const std::string &good)
{
    if (format == "concat")
        return "ffconcat version 1.0\nfile " + target + "\n";
    if (format == "concat-two")
        return "ffconcat version 1.0\nfile " + good + "\nduration 0.5\nfile " + target + "\ninpoint 0\n";
    // The header shared by the HLS media-list formats; hls-variant and m3u-bare write their own
    // first lines.
    const std::string head = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n";
    if (format == "hls")
        return head + "#EXTINF:1,\n" + target + "\n#EXT-X-ENDLIST\n";
    if (format == "hls-live") // no end: the demuxer reloads the list and waits
        return head + "#EXTINF:1,\n" + target + "\n";
    // The target is named only as the key's URI, and the single segment is the good file.
    if (format == "hls-key")
        return head + "#EXT-X-KEY:METHOD=AES-128,URI=\"" + target + "\"\n#EXTINF:1,\n" + good + "\n#EXT-X-ENDLIST\n";
    if (format == "hls-map")
        return head + "#EXT-X-MAP:URI=\"" + target + "\"\n#EXTINF:1,\n" + good + "\n#EXT-X-ENDLIST\n";
    // A master list whose only variant is the target.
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
    // "list.mp3" appears three times, so three picks in five give an .mp3 name.
    static const std::vector<std::string> names = {"list.mp3", "list.mp3", "list.mp3", "list.m3u8", "list.ffconcat"};
    const std::string self = rng.pick(names);
    in.path = in.dir + "/" + self;
    std::string good;
    writeFile(in.dir + "/good.mp3", validBytes(rng, true, &good));
    in.detail = format + " playlist " + self + " naming " + target + " (good.mp3: " + good + ")";
    std::string named;
    // For "ring" the inner list names the outer one, so each names the other. For "nested" the
    // inner list names a fifo.
    if (target == "ring" || target == "nested") {
        // Two lists: each other's target, or an outer one naming an inner
        // one of another kind that names a pipe nobody writes.
        const std::string inner = "inner.mp3";
        std::string innerFormat = rng.pick(playlistFormats());
        // The "fifo" branch of makeTarget adds no writer to holdings, so that fifo is never
        // written.
        std::string innerTarget = target == "ring" ? self : makeTarget(rng, in, "fifo", self, holdings);
        writeFile(in.dir + "/" + inner, playlistText(innerFormat, innerTarget, "good.mp3"));
        in.detail += " (" + innerFormat + " naming " + innerTarget + ")";
        named = inner;
    } else {
        named = makeTarget(rng, in, target, self, holdings);
    }
    // The outer list is written last, at in.path, which is what gets played.
    writeFile(in.path, playlistText(format, named, "good.mp3"));
}

} // namespace fuzz
