// libFuzzer entry point: each input is a file that one voice opens, plays
// once or looping (the first byte decides) and renders for at most a second.
// Built by hand with clang (fuzz/build-libfuzzer); the driver fuzz_media is
// what the tests run.
#include "audio/Engine.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string scratchFile()
{
    const char *tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/chorus-libfuzzer-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        std::abort();
    ::close(fd);
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // One engine for the whole run: starting decoder threads per input
    // would cost more than most inputs.
    static audio::Engine engine;
    static const std::string path = scratchFile();
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        if (size > 1)
            std::fwrite(data + 1, 1, size - 1, f);
        std::fclose(f);
    }
    const audio::VoiceId v = engine.createVoice();
    engine.setLoop(v, size > 0 && (data[0] & 1));
    engine.open(v, path);
    engine.startAtFrame({v}, -1);
    std::vector<float> block(2 * 4096);
    for (int done = 0; done < engine.sampleRate() && engine.isPlaying(v); done += 4096)
        engine.renderOffline(block.data(), 4096);
    engine.destroyVoice(v);
    return 0;
}
