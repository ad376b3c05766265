#include "audio/ContainerSniff.h"

#include <cstring>

namespace audio {

namespace {

// Enough for three MPEG audio frames of the largest size (1 441 bytes, at
// 320 kbps and 32 kHz) wherever the first one begins in the first bytes.
constexpr size_t kWindow = 6144;

struct FrameHeader {
    int version = 0; // 1, 2, or 25 for 2.5
    int layer = 0;
    int rate = 0;
    int bytes = 0;
};

// One MPEG audio frame header, as ISO 11172-3 and 13818-3 lay it out. Free
// format (no bit rate in the header) and the reserved values count as no
// header: the full probe deals with those.
bool parseHeader(const uint8_t *p, FrameHeader &h)
{
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0)
        return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int rateIndex = p[2] >> 4;
    const int srIndex = (p[2] >> 2) & 3;
    if (versionBits == 1 || layerBits == 0 || rateIndex == 0 || rateIndex == 15 || srIndex == 3)
        return false;
    static const int kKbps[2][3][15] = {
        {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
         {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
         {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
        {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
         {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};
    static const int kRates[3] = {44100, 48000, 32000};
    h.version = versionBits == 3 ? 1 : versionBits == 2 ? 2 : 25;
    h.layer = 4 - layerBits;
    h.rate = kRates[srIndex] / (h.version == 1 ? 1 : h.version == 2 ? 2 : 4);
    const int bitRate = kKbps[h.version == 1 ? 0 : 1][h.layer - 1][rateIndex] * 1000;
    const int padding = (p[2] >> 1) & 1;
    if (h.layer == 1)
        h.bytes = (12 * bitRate / h.rate + padding) * 4;
    else if (h.layer == 3 && h.version != 1)
        h.bytes = 72 * bitRate / h.rate + padding;
    else
        h.bytes = 144 * bitRate / h.rate + padding;
    return h.bytes >= 4;
}

// Three frames in a row from the start of `p`, all of the same version,
// layer and rate.
bool mpegAudioAt(const uint8_t *p, size_t n)
{
    FrameHeader first;
    size_t at = 0;
    for (int i = 0; i < 3; ++i) {
        FrameHeader h;
        if (at + 4 > n || !parseHeader(p + at, h))
            return false;
        if (i == 0)
            first = h;
        else if (h.version != first.version || h.layer != first.layer || h.rate != first.rate)
            return false;
        at += size_t(h.bytes);
    }
    return true;
}

} // namespace

const char *sniffDemuxer(const ReadAt &readAt)
{
    uint8_t head[kWindow];
    size_t n = readAt(0, head, sizeof head);
    if (n >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0)
        return "wav";
    if (n >= 4 && std::memcmp(head, "OggS", 4) == 0)
        return "ogg";
    if (n >= 4 && std::memcmp(head, "fLaC", 4) == 0)
        return "flac";
    int64_t audioAt = 0;
    // ID3v2: "ID3", version, flags, then the tag's size in four 7-bit
    // bytes, not counting the 10-byte header (nor a footer, if flagged).
    if (n >= 10 && std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF && head[4] != 0xFF &&
        ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0) {
        const int64_t size = (int64_t(head[6]) << 21) | (int64_t(head[7]) << 14) | (int64_t(head[8]) << 7) | head[9];
        audioAt = 10 + size + ((head[5] & 0x10) ? 10 : 0);
        n = readAt(audioAt, head, sizeof head);
        if (n >= 4 && std::memcmp(head, "fLaC", 4) == 0)
            return "flac";
    }
    return mpegAudioAt(head, n) ? "mp3" : nullptr;
}

} // namespace audio
