/*
 * Classifies a plain file by the demuxer FFmpeg's probe picks from its first megabyte and, for
 * formats that are not lists, by the sample rate of its best audio stream. traitsOf opens the file
 * only through the file protocol and under a three-second deadline that pastDeadline checks
 * through the interrupt callback. Lists return right after the probe, without the file being
 * opened.
 */
#include "Probe.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <set>

namespace fuzz {

namespace {

// FFmpeg calls this during blocking work and aborts it on a nonzero return; opaque points at a
// deadline on traitsOf's stack, which outlives every call.
int pastDeadline(void *opaque)
{
    const auto *deadline = static_cast<const std::chrono::steady_clock::time_point *>(opaque);
    return std::chrono::steady_clock::now() > *deadline;
}

} // namespace

std::vector<std::string> traitsOf(const std::string &path)
{
    std::vector<std::string> traits;
    // Sets FFmpeg's global log level for the whole process, not only for this look.
    av_log_set_level(AV_LOG_FATAL);
    struct stat st {};
    // lstat rather than stat, so a link gives no traits even when it points at a regular file.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return traits;

    // Which demuxer the content calls for, from its first megabyte.
    std::string head(size_t(1) << 20, '\0');
    {
        std::ifstream in(path, std::ios::binary);
        in.read(head.data(), std::streamsize(head.size()));
        // Cut down to what was read: a 100-byte file leaves a 100-byte head.
        head.resize(size_t(in.gcount()));
    }
    // FFmpeg expects AVPROBE_PADDING_SIZE zero bytes after the probe buffer; buf_size below leaves
    // them out.
    head.append(AVPROBE_PADDING_SIZE, '\0');
    AVProbeData probe{};
    probe.filename = path.c_str();
    probe.buf = reinterpret_cast<unsigned char *>(head.data());
    probe.buf_size = int(head.size() - AVPROBE_PADDING_SIZE);
    int score = 0;
    const AVInputFormat *format = av_probe_input_format2(&probe, 1, &score);
    if (!format)
        return traits;
    traits.push_back(std::string("demuxer:") + format->name);
    static const std::set<std::string> lists = {"concat", "hls", "dash", "sdp", "imf", "rtsp", "sap",
                                                "webm_dash_manifest", "ffmetadata", "image2"};
    // These demuxers name other files, so the file is never opened for them.
    if (lists.count(format->name)) {
        traits.push_back("playlist");
        return traits;
    }

    AVFormatContext *ctx = avformat_alloc_context();
    if (!ctx)
        return traits;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    ctx->interrupt_callback.callback = pastDeadline;
    // The const_cast is needed only to fit the void pointer; pastDeadline only reads through it.
    ctx->interrupt_callback.opaque = const_cast<std::chrono::steady_clock::time_point *>(&deadline);
    AVDictionary *options = nullptr;
    // Only the file protocol is allowed, so opening the file cannot reach the network.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    if (avformat_open_input(&ctx, path.c_str(), format, &options) == 0) {
        ctx->max_analyze_duration = 0;
        if (avformat_find_stream_info(ctx, nullptr) >= 0) {
            const int best = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
            if (best >= 0) {
                const int rate = ctx->streams[best]->codecpar->sample_rate;
                traits.push_back("rate:" + std::to_string(rate));
                // A rate of 0 is reported but not called absurd; 16000000 or 800 would be, 8000
                // would not.
                if (rate != 0 && (rate < 1000 || rate > 400000))
                    traits.push_back("absurd-rate");
            }
        }
        avformat_close_input(&ctx);
    } else {
        avformat_free_context(ctx); // on failure open frees ctx itself and nulls it
    }
    av_dict_free(&options);
    return traits;
}

} // namespace fuzz
