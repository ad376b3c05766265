#pragma once

// The mix written to a file: the voices as they would play, rendered offline
// (faster than real time, and the same on every run), as WAV or FLAC.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace audio {

struct RenderVoice {
    std::string path;
    bool loop = false;
    float gain = 0.5f;        // the engine's usual level
    int64_t startFrame = 0;   // when it starts in the mix
};

enum class RenderFormat {
    Wav,  // 32-bit float: the mix's very samples
    Flac, // 24-bit
};

struct RenderJob {
    std::vector<RenderVoice> voices;
    int64_t frames = 0;
    int sampleRate = 44100;
    RenderFormat format = RenderFormat::Wav;
    std::string path; // the file's bytes as the system names it
    // Every play fades in over fadeInSeconds; with a fade-out, the mix ends
    // as a Stop at its end would end it, fading out over its last seconds.
    double fadeInSeconds = 0;
    double fadeOutSeconds = 0;
};

// Shared between the rendering thread and whoever watches it.
struct RenderProgress {
    std::atomic<int64_t> framesDone{0};
    std::atomic<bool> cancel{false};
};

enum class RenderResult { Done, Cancelled, CannotWrite, TooLong };

struct RenderOutcome {
    RenderResult result = RenderResult::Done;
    int error = 0; // errno for CannotWrite, when the system gave one
};

// Renders the job into a file beside job.path that takes its place only
// once complete; cancelled or failed, nothing is left behind and a file that
// was at job.path stays as it was. Runs on the calling thread, which becomes
// the control and output thread of an engine of its own.
RenderOutcome renderToFile(const RenderJob &job, RenderProgress &progress);

// How long a media file plays, in seconds, as its container tells; -1 when
// it cannot tell (or the file does not open).
double mediaSeconds(const std::string &path);

// The largest number of frames renderToFile takes for the format (a WAV
// file ends at 4 GiB).
int64_t maxRenderFrames(RenderFormat format);

} // namespace audio
