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

// The bytes an ID3v2 tag takes, from its 10-byte header: "ID3", version,
// flags, then the size in four 7-bit bytes, not counting the header (nor a
// footer, if flagged). -1 when it is no such header.
int64_t id3v2Length(const uint8_t *h)
{
    if (std::memcmp(h, "ID3", 3) != 0 || h[3] == 0xFF || h[4] == 0xFF || ((h[6] | h[7] | h[8] | h[9]) & 0x80) != 0)
        return -1;
    const int64_t size = (int64_t(h[6]) << 21) | (int64_t(h[7]) << 14) | (int64_t(h[8]) << 7) | h[9];
    return 10 + size + ((h[5] & 0x10) ? 10 : 0);
}

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

} // namespace

AudioSpan audioSpan(const ReadAt &readAt, int64_t size)
{
    AudioSpan span;
    // Some taggers add a tag in front of the one already there.
    for (int i = 0; i < 8; ++i) {
        uint8_t h[10];
        if (readAt(span.begin, h, sizeof h) != sizeof h)
            break;
        const int64_t length = id3v2Length(h);
        if (length < 0 || span.begin + length >= size)
            break;
        span.begin += length;
    }
    // An APEv2 tag ends in a 32-byte footer: "APETAGEX", version, the tag's
    // size with the footer but without the header, item count, flags (bit
    // 31: there is a header). An ID3v1 tag may follow it.
    uint8_t t[3];
    const bool id3v1 = size - 128 >= span.begin && readAt(size - 128, t, 3) == 3 && std::memcmp(t, "TAG", 3) == 0;
    for (const int64_t tagEnd : {size, size - 128}) {
        if (tagEnd == size - 128 && !id3v1)
            break;
        uint8_t f[32];
        if (tagEnd - 32 < span.begin || readAt(tagEnd - 32, f, sizeof f) != sizeof f ||
            std::memcmp(f, "APETAGEX", 8) != 0 || (le32(f + 8) != 1000 && le32(f + 8) != 2000))
            continue;
        const int64_t start = tagEnd - int64_t(le32(f + 12)) - ((le32(f + 20) & 0x80000000u) ? 32 : 0);
        if (le32(f + 12) >= 32 && start > span.begin) {
            span.end = start;
            break;
        }
    }
    return span;
}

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
    if (n >= 10 && id3v2Length(head) >= 0) {
        audioAt = id3v2Length(head);
        n = readAt(audioAt, head, sizeof head);
        if (n >= 4 && std::memcmp(head, "fLaC", 4) == 0)
            return "flac";
    }
    return mpegAudioAt(head, n) ? "mp3" : nullptr;
}

} // namespace audio
