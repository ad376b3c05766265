// Resident memory of 20 looping voices of one MP3 whose ID3 tag holds a
// cover picture of --cover MB (0: none), or of --file, after two seconds of
// play.
// Usage: bench_tag_memory [--cover 50] [--file PATH] [--voices 20] [--media DIR]
#include "BenchSupport.h"

#include "audio/Engine.h"
#include "audio/Heap.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {
// Builds an MP3 whose ID3 tag holds one picture frame of a chosen size, then measures how much
// resident memory grows when voices of it are opened and rendered offline for about two seconds. A
// plain five-second tone comes first, and the tag is put in front of its bytes unless --file names
// a file to use as it is. putBigEndian appends v as four groups of `bits` bits, the highest group
// first: with 8 it writes a 32-bit big-endian number, and with 7 it writes the ID3 size form,
// where each byte carries only 7 bits.
void putBigEndian(std::string &s, uint32_t v, int bits)
{
    for (int shift = 3 * bits; shift >= 0; shift -= bits)
        s.push_back(char((v >> shift) & ((1u << bits) - 1)));
}
} // namespace

int main(int argc, char **argv)
{
    const int coverMb = int(bench::option(argc, argv, "cover", 50));
    const int voices = int(bench::option(argc, argv, "voices", 20));
    const std::string dir = bench::mediaDir(argc, argv);
    const std::string plain = dir + "/tag-memory-plain.mp3";
    // Without the generated tone there is nothing to wrap, so the bench exits with 1.
    if (bench::run("ffmpeg -nostdin -y -loglevel error -f lavfi -i sine=frequency=500:duration=5 -ac 2 -c:a libmp3lame " +
                   plain) != 0)
        return 1;
    std::ifstream in(plain, std::ios::binary);
    const std::string audio((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The picture data is coverMb MiB of filler, for example 50 << 20 = 52428800 bytes, after a
    // short frame header that names the image type.
    std::string frame = std::string("\0image/jpeg\0\x03\0", 14) + std::string(size_t(coverMb) << 20, '\x5a');
    std::string tag = "APIC";
    putBigEndian(tag, uint32_t(frame.size()), 8);
    tag += std::string(2, '\0') + frame;
    std::string id3("ID3\x03\0\0", 6);
    // The tag size is written seven bits to a byte, as ID3 requires.
    putBigEndian(id3, uint32_t(tag.size()), 7);
    std::string file = bench::option(argc, argv, "file", std::string());
    if (file.empty()) {
        file = dir + "/tag-memory-cover.mp3";
        // With --cover 0 the file is the plain audio alone, so the run measures voices with no tag
        // at all.
        std::ofstream(file, std::ios::binary) << (coverMb > 0 ? id3 + tag : std::string()) << audio;
    }

    audio::Engine engine;
    std::vector<float> block(4096 * 2);
    // One block is rendered before the first reading, so that the engine's own first allocations
    // fall outside the measured difference.
    engine.renderOffline(block.data(), 4096);
    audio::releaseFreeMemory();
    const long before = bench::residentKiB();
    const std::vector<audio::VoiceId> ids = bench::openVoices(engine, {file}, size_t(voices), true);
    engine.startAtFrame(ids, -1);
    // 44100 * 2 / 4096 is 21 whole blocks, about 1.95 s at 44100 frames a second.
    for (int i = 0; i < 44100 * 2 / 4096; ++i)
        engine.renderOffline(block.data(), 4096);
    audio::releaseFreeMemory();
    const long after = bench::residentKiB();
    std::printf("%d voices of %s: %.1f MB more resident memory\n", voices, file.c_str(), double(after - before) / 1024);
    return 0;
}
