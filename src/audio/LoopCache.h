#pragma once

#include <cstddef>
#include <vector>

namespace audio {

class Decoder;

// A loop whose pass lasts only a few output blocks, held in memory once
// decoded and replayed from there. Read from its file, such a loop costs a
// seek, a decoder flush and a resampler for every pass: a one-frame file
// looped takes more than half a core to give a few frames at a time, and
// beside other voices starves the mix.
class LoopCache {
public:
    // Passes up to this long are held: 32 KiB at most, half a ring.
    static constexpr size_t kMaxPassFrames = 4096;

    bool holds() const { return passFrames_ != 0; }
    // Decodes one whole pass from where the decoder stands (just rewound).
    // False, holding nothing, when the pass is empty, longer than
    // kMaxPassFrames, or not made of finite samples.
    bool take(Decoder &decoder);
    // Writes up to count frames of the loop to out (interleaved stereo),
    // going on from where the last call stopped; with toPassEnd, no further
    // than the end of the current pass. Returns how many.
    size_t play(float *out, size_t count, bool toPassEnd);
    // Whether play() stands at the start of a pass.
    bool atPassStart() const { return pos_ == 0; }

private:
    // The pass over and over, so that one copy gives at least a block.
    std::vector<float> frames_;
    size_t passFrames_ = 0;
    size_t pos_ = 0; // frames into the pass
};

} // namespace audio
