/*
 * Decodes a short loop's single pass into a vector once and repeats it there until it spans at
 * least a block. It then serves frames by copying from that vector, wrapping at the pass length.
 */
#include "audio/LoopCache.h"

#include "audio/Decoder.h"
#include "audio/FrameConvert.h"

#include <algorithm>
#include <cstring>

namespace audio {

namespace {
// One copy out of the cache gives at least this many frames (a block).
constexpr size_t kMinCopyFrames = 1024;
} // namespace

bool LoopCache::take(Decoder &decoder)
{
    // One frame more than the limit: if the decoder still fills it, the pass is too long.
    frames_.assign((kMaxPassFrames + 1) * 2, 0.0f);
    size_t got = 0;
    while (got <= kMaxPassFrames) {
        const int n = decoder.read(frames_.data() + got * 2, int(kMaxPassFrames + 1 - got));
        if (n <= 0)
            break;
        got += size_t(n);
    }
    if (got == 0 || got > kMaxPassFrames || decoder.failure() != SilentReason::None ||
        !allFinite(frames_.data(), got * 2)) {
        frames_.clear();
        frames_.shrink_to_fit();
        passFrames_ = 0;
        return false;
    }
    passFrames_ = got;
    // Rounds up: a 300-frame pass is held four times (1200 frames), and a 4096-frame pass once.
    const size_t copies = (kMinCopyFrames + got - 1) / got;
    frames_.resize(got * 2 * copies);
    for (size_t c = 1; c < copies; ++c)
        std::memcpy(frames_.data() + c * got * 2, frames_.data(), got * 2 * sizeof(float));
    frames_.shrink_to_fit();
    pos_ = 0;
    return true;
}

size_t LoopCache::play(float *out, size_t count, bool toPassEnd)
{
    const size_t held = frames_.size() / 2;
    size_t done = 0;
    while (done < count) {
        const size_t limit = toPassEnd ? passFrames_ : held;
        // Example: with a 300-frame pass, 1200 frames held, pos_ 250 and count 1024, 950 frames go
        // now and 74 after wrapping; with toPassEnd, only 50 go.
        const size_t n = std::min(count - done, limit - pos_);
        if (n == 0)
            break;
        std::memcpy(out + done * 2, frames_.data() + pos_ * 2, n * 2 * sizeof(float));
        done += n;
        // pos_ stays below passFrames_; with nothing held, n is 0 and the loop has already stopped
        // before this division.
        pos_ = (pos_ + n) % passFrames_;
        if (toPassEnd && pos_ == 0)
            break;
    }
    return done;
}

} // namespace audio
