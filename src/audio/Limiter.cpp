#include "audio/Limiter.h"

#include <algorithm>
#include <cmath>

namespace audio {

Limiter::Limiter(int sampleRate, float threshold, double releaseSeconds)
    : threshold_(threshold),
      release_(float(1.0 - std::exp(-1.0 / (releaseSeconds * sampleRate))))
{
}

namespace {
// True when every sample is finite and at most t in magnitude (NaN fails the
// comparison). Branch-free, so the compiler can run it over whole vectors.
bool allWithin(const float *samples, int n, float t)
{
    bool within = true;
    for (int i = 0; i < n; ++i)
        within &= std::fabs(samples[i]) <= t;
    return within;
}
} // namespace

void Limiter::process(float *frames, int count)
{
    // The usual case: at rest and nothing above the threshold. The loop below
    // would leave every sample as it is, so it need not run.
    if (gain_ == 1.0f && allWithin(frames, 2 * count, threshold_))
        return;
    const float t = threshold_;
    const float knee = 1.0f - t;
    for (int i = 0; i < count; ++i) {
        float &l = frames[2 * i];
        float &r = frames[2 * i + 1];
        // A broken decoder must not poison the whole mix.
        if (!std::isfinite(l))
            l = 0.0f;
        if (!std::isfinite(r))
            r = 0.0f;
        const float peak = std::max(std::fabs(l), std::fabs(r));
        // The gain that maps this peak onto a soft curve that approaches but
        // never reaches full scale.
        float wanted = 1.0f;
        if (peak > t)
            wanted = (t + knee * std::tanh((peak - t) / knee)) / peak;
        float g = gain_ < 1.0f ? gain_ + (1.0f - gain_) * release_ : 1.0f;
        if (g > 0.999999f)
            g = 1.0f;
        g = std::min(g, wanted);
        gain_ = g;
        if (g != 1.0f) {
            l *= g;
            r *= g;
        }
        // tanh rounding in float can land a hair above the curve.
        l = std::clamp(l, -0.99999f, 0.99999f);
        r = std::clamp(r, -0.99999f, 0.99999f);
    }
}

} // namespace audio
