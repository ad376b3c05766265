#pragma once

namespace audio {

// Master-bus peak limiter. A signal whose peaks stay at or below the threshold
// passes bit for bit; above it the gain drops at once (no look-ahead, so
// nothing is delayed) and recovers slowly. The output never exceeds full scale.
class Limiter {
public:
    explicit Limiter(int sampleRate, float threshold = 0.891f /* -1 dBFS */, double releaseSeconds = 0.25);

    // Interleaved stereo, in place.
    void process(float *frames, int count);
    float threshold() const { return threshold_; }

private:
    float threshold_;
    float release_;
    float gain_ = 1.0f;
};

} // namespace audio
