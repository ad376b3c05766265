/*
 * Builds audio for tests: sine sample buffers, WAV files written from them as 16-bit integers or
 * 32-bit floats in little-endian byte order, conversions run through the ffmpeg command-line tool,
 * and the first and last non-zero frame of a two-channel interleaved mix.
 */
#include "TestMedia.h"

#include <QFile>
#include <QProcess>

#include <cmath>
#include <cstdint>
#include <cstring>

namespace testmedia {

namespace {
// Bytes go low first, as WAV requires; put32 writes the low 16 bits before the high ones, so
// 0x12345678 becomes 78 56 34 12.
void put16(QByteArray &b, uint16_t v) { b.append(char(v & 0xff)).append(char(v >> 8)); }
void put32(QByteArray &b, uint32_t v)
{
    put16(b, uint16_t(v & 0xffff));
    put16(b, uint16_t(v >> 16));
}
} // namespace

void writeWav(const QString &path, int rate, int channels, const std::vector<float> &samples, bool float32)
{
    const int bytesPerSample = float32 ? 4 : 2;
    // samples holds every channel's values, not frames, so 1000 stereo frames in 16 bit give 2000
    // samples and 4000 data bytes.
    const uint32_t dataBytes = uint32_t(samples.size() * bytesPerSample);
    QByteArray b;
    b.append("RIFF");
    // The RIFF size counts everything after this field: 4 bytes of "WAVE", the 24-byte fmt chunk,
    // the 8-byte data header, then the data, e.g. 4000 + 36 = 4036.
    put32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    put32(b, 16);
    // Format tag 3 marks IEEE float samples, 1 marks integer PCM.
    put16(b, float32 ? 3 : 1);
    put16(b, uint16_t(channels));
    put32(b, uint32_t(rate));
    // Bytes per second, e.g. 44100 × 2 channels × 2 bytes = 176400.
    put32(b, uint32_t(rate * channels * bytesPerSample));
    put16(b, uint16_t(channels * bytesPerSample));
    put16(b, uint16_t(bytesPerSample * 8));
    b.append("data");
    put32(b, dataBytes);
    for (float s : samples) {
        if (float32) {
            uint32_t bits;
            std::memcpy(&bits, &s, 4);
            put32(b, bits);
        } else {
            // Values outside -1..1 are clamped first, then scaled to 32767, so 0.5 becomes
            // lround(16383.5) = 16384.
            const long v = std::lround(std::fmax(-1.0, std::fmin(1.0, s)) * 32767.0);
            put16(b, uint16_t(int16_t(v)));
        }
    }
    writeBytes(path, b);
}

std::vector<float> sine(int rate, int channels, double frequency, double amplitude, int frames)
{
    // Frames are interleaved, and each channel of a frame gets the same value.
    std::vector<float> out(size_t(frames) * channels);
    for (int i = 0; i < frames; ++i) {
        const float v = float(amplitude * std::sin(2.0 * M_PI * frequency * i / rate));
        for (int c = 0; c < channels; ++c)
            out[size_t(i) * channels + c] = v;
    }
    return out;
}

bool ffmpeg(const QStringList &arguments)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // -nostdin keeps ffmpeg off the terminal's input, -y lets it overwrite an existing output, and
    // errors reach this process's standard error.
    p.start("ffmpeg", QStringList{"-nostdin", "-y", "-loglevel", "error"} + arguments);
    // True only when ffmpeg ends within 120 s, normally, with exit code 0.
    return p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// When the file cannot be opened, nothing is written and the caller is not told.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

// The index is halved into a frame on the assumption of two interleaved channels: a first non-zero
// at index 5 gives frame 2. A mix that is silent throughout gives -1.
long firstSound(const std::vector<float> &mix)
{
    for (size_t i = 0; i < mix.size(); ++i) {
        if (mix[i] != 0.0f)
            return long(i / 2);
    }
    return -1;
}

long lastSound(const std::vector<float> &mix)
{
    // Counts down from the end, so the first non-zero found is the last in time.
    for (size_t i = mix.size(); i-- > 0;) {
        if (mix[i] != 0.0f)
            return long(i / 2);
    }
    return -1;
}

} // namespace testmedia
