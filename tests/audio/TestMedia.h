#pragma once

#include <QString>
#include <QStringList>

#include <vector>

namespace testmedia {

// Interleaved samples in [-1, 1], written as 16-bit PCM unless float32 is asked for.
void writeWav(const QString &path, int rate, int channels, const std::vector<float> &samples, bool float32 = true);
std::vector<float> sine(int rate, int channels, double frequency, double amplitude, int frames);
// Runs the ffmpeg command-line tool with -y -loglevel error and the given
// arguments; false when it fails.
bool ffmpeg(const QStringList &arguments);
void writeBytes(const QString &path, const QByteArray &bytes);

// Frame i of interleaved stereo.
// The next frames of an engine's offline mix, stereo interleaved.
template <class Engine>
std::vector<float> render(Engine &engine, int frames)
{
    std::vector<float> out(size_t(frames) * 2);
    engine.renderOffline(out.data(), frames);
    return out;
}

inline float left(const std::vector<float> &mix, size_t frame) { return mix[2 * frame]; }
inline float right(const std::vector<float> &mix, size_t frame) { return mix[2 * frame + 1]; }
// The first frame with any non-zero sample, or -1.
long firstSound(const std::vector<float> &mix);
// The last frame with any non-zero sample, or -1.
long lastSound(const std::vector<float> &mix);

} // namespace testmedia
