#pragma once

#include "audio/VoiceStatus.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

struct AVFormatContext;
struct AVIOContext;
struct AVInputFormat;

namespace audio {

// How the decoders may touch storage. Shared by all decoders of an engine and
// outliving each of them.
struct IoPolicy {
    double openSeconds = 10.0; // opening and probing a file
    double readSeconds = 10.0; // one decoding step
    // Set when the engine shuts down: every open and read gives up at once.
    const std::atomic<bool> *stopping = nullptr;
    // Runs before each read (tests stand in slow storage with it).
    std::function<void(const std::string &path)> beforeRead;

    static const IoPolicy &standard();
};

// What a file's owner watches while the file is read.
struct IoWatch {
    // Gives up on the file as soon as it is set.
    const std::atomic<bool> *cancel = nullptr;
    // While a read is under way, the time it is due by (steady clock
    // nanoseconds), else 0: others can see a read that overran its deadline
    // even while it has not come back.
    std::atomic<int64_t> *due = nullptr;
};

// Where a thread notes since when it has been waiting on storage (steady
// clock nanoseconds, 0 when it is not), so that a pool can tell a worker
// stuck in a read from a busy one. Set per thread; null for none.
void setIoClock(std::atomic<int64_t> *clock);

// A media file opened for FFmpeg the safe way: only a local regular file,
// read through our own descriptor (no protocol, so no network and no other
// file is ever opened on its behalf), only by an audio demuxer, and every open
// and read against a deadline. A file that blocks is given up on when its
// deadline passes.
class MediaFile {
public:
    explicit MediaFile(const IoPolicy &policy);
    ~MediaFile();
    MediaFile(const MediaFile &) = delete;
    MediaFile &operator=(const MediaFile &) = delete;

    // Opens and probes the file; on success format() is an opened input.
    SilentReason open(const std::string &path, const IoWatch &watch);
    void close();
    AVFormatContext *format() const { return format_; }

    // Starts a new deadline for the next step.
    void startStep(double seconds);
    // The decoder got audio out of what was read: the allowance of bytes
    // read without any audio starts again.
    void gotAudio() { bytesWithoutAudio_ = 0; }
    double readSeconds() const { return policy_.readSeconds; }
    // Why the last step failed, if it was the storage's fault.
    SilentReason ioFailure() const { return ioFailure_; }

private:
    static int readPacket(void *self, uint8_t *buffer, int size);
    static int64_t seek(void *self, int64_t offset, int whence);
    static int interrupted(void *self);
    bool expired();
    // avformat_open_input over our I/O from its first byte; null: probe.
    int openInput(const std::string &path, const AVInputFormat *format);
    // Lets go of what playing never needs: cover pictures, attachments, tags.
    void dropExtras();

    const IoPolicy &policy_;
    std::string path_;
    IoWatch watch_;
    int fd_ = -1;
    // The part of the file FFmpeg sees (audioSpan: tags around the audio are
    // left out), and where the descriptor stands, as file offsets.
    int64_t begin_ = 0;
    int64_t end_ = -1; // -1: to the end of the file, however long it grows
    int64_t pos_ = 0;
    AVIOContext *io_ = nullptr;
    AVFormatContext *format_ = nullptr;
    int64_t deadline_ = 0; // steady clock nanoseconds
    SilentReason ioFailure_ = SilentReason::None;
    int64_t bytesWithoutAudio_ = 0;
    bool headerRead_ = false;
    // Why the file is given up on when it runs past its allowance: while it is
    // being opened nothing in it was audio yet, later its audio broke off.
    SilentReason junkReason_ = SilentReason::CannotDecode;
    SilentReason gaveUpOnJunk_ = SilentReason::None;
};

} // namespace audio
