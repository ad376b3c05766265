#include "audio/MediaFile.h"

#include "audio/ContainerSniff.h"
#include "audio/Formats.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#ifdef _WIN32
#include <filesystem>
#include <io.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/vfs.h>
#endif

namespace audio {

namespace {

// Reads go in blocks of this size: a quarter of a second of a 256 kbps
// file, one read call per voice about that often. A thousand voices each
// holding it make it count: 32 KiB, as FFmpeg's own file protocol has,
// would be a sixth of a voice's memory.
constexpr int kIoBufferBytes = 8192;

// How much may be read, once the container is open, without the decoder
// getting any audio. A parser that finds no frame (a file of zeros, a sparse
// file of gigabytes named .mp3) otherwise reads on to the end, holding a core
// and buffering everything it read; real files carry a frame every few
// kilobytes, and even a film's picture data between two audio packets stays
// far below this.
constexpr int64_t kMaxBytesWithoutAudio = int64_t(16) << 20;

thread_local std::atomic<int64_t> *tIoClock = nullptr;

int64_t nowNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

// Marks the calling thread, and the file's owner, as waiting on storage for
// its lifetime.
class IoScope {
public:
    IoScope(std::atomic<int64_t> *due, int64_t deadline) : due_(due), deadline_(deadline)
    {
        if (tIoClock)
            tIoClock->store(nowNs(), std::memory_order_relaxed);
        if (due_)
            due_->store(deadline, std::memory_order_release);
    }
    ~IoScope()
    {
        if (tIoClock)
            tIoClock->store(0, std::memory_order_relaxed);
        // A read that came back too late is not used and its voice stays
        // silent: the overrun deadline stays up, so that the voice does not
        // look well again until the worker has ended it.
        if (due_ && nowNs() <= deadline_)
            due_->store(0, std::memory_order_release);
    }
    IoScope(const IoScope &) = delete;
    IoScope &operator=(const IoScope &) = delete;

private:
    std::atomic<int64_t> *due_;
    int64_t deadline_;
};

SilentReason reasonFor(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return SilentReason::FileNotFound;
    case EMFILE:
    case ENFILE:
        return SilentReason::TooManyOpenFiles;
    default:
        return SilentReason::CannotRead;
    }
}

// Another open of this file: a demuxer may ask for one (a playlist's entry, a
// reference in an MP4); none of the accepted formats needs it.
int refuseOpen(AVFormatContext *, AVIOContext **, const char *, int, AVDictionary **) { return AVERROR(EPERM); }

#ifdef _WIN32
using FileStat = struct _stat64;
int statPath(const std::string &path, FileStat *st) { return _wstat64(std::filesystem::u8path(path).c_str(), st); }
int openForReading(const std::string &path)
{
    return _wopen(std::filesystem::u8path(path).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
}
int statFd(int fd, FileStat *st) { return _fstat64(fd, st); }
bool isRegular(const FileStat &st) { return (st.st_mode & _S_IFMT) == _S_IFREG; }
bool sameFile(const FileStat &, const FileStat &) { return true; }
bool kernelFile(int) { return false; }
int readFd(int fd, uint8_t *buffer, int size) { return _read(fd, buffer, unsigned(size)); }
int64_t seekFd(int fd, int64_t offset, int whence) { return _lseeki64(fd, offset, whence); }
void closeFd(int fd) { _close(fd); }
#else
using FileStat = struct stat;
int statPath(const std::string &path, FileStat *st) { return ::stat(path.c_str(), st); }
int openForReading(const std::string &path)
{
    // Without O_NONBLOCK, opening a FIFO would wait for a writer; a special
    // file that slips in between our look and the open is refused by fstat.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0)
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}
int statFd(int fd, FileStat *st) { return ::fstat(fd, st); }
bool isRegular(const FileStat &st) { return S_ISREG(st.st_mode); }
bool sameFile(const FileStat &a, const FileStat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }
// Files of the kernel's own file systems look regular but are not files:
// their reads may block until something happens (/proc/kmsg) or run on for
// gigabytes (/proc/self/pagemap).
bool kernelFile(int fd)
{
#ifdef __linux__
    struct statfs fs {};
    if (::fstatfs(fd, &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x9fa0:     // proc
    case 0x62656572: // sysfs
    case 0x64626720: // debugfs
    case 0x74726163: // tracefs
    case 0x73636673: // securityfs
    case 0x27e0eb:   // cgroup
    case 0x63677270: // cgroup2
        return true;
    default:
        return false;
    }
#else
    (void)fd;
    return false;
#endif
}
int readFd(int fd, uint8_t *buffer, int size)
{
    for (;;) {
        const ssize_t n = ::read(fd, buffer, size_t(size));
        if (n >= 0 || errno != EINTR)
            return int(n);
    }
}
int64_t seekFd(int fd, int64_t offset, int whence) { return ::lseek(fd, off_t(offset), whence); }
void closeFd(int fd) { ::close(fd); }
#endif

} // namespace

const IoPolicy &IoPolicy::standard()
{
    static const IoPolicy policy;
    return policy;
}

void setIoClock(std::atomic<int64_t> *clock) { tIoClock = clock; }

MediaFile::MediaFile(const IoPolicy &policy) : policy_(policy) {}

MediaFile::~MediaFile() { close(); }

void MediaFile::close()
{
    avformat_close_input(&format_); // leaves our own I/O context alone
    if (io_) {
        av_freep(&io_->buffer);
        avio_context_free(&io_);
    }
    if (fd_ >= 0)
        closeFd(fd_);
    fd_ = -1;
    begin_ = pos_ = 0;
    end_ = -1;
}

void MediaFile::startStep(double seconds)
{
    deadline_ = nowNs() + int64_t(seconds * 1e9);
    // Giving up on junk holds for the rest of the file: FFmpeg may report the
    // failed read only in a later step.
    ioFailure_ = gaveUpOnJunk_;
    junkReason_ = SilentReason::CannotDecode;
}

bool MediaFile::expired()
{
    if ((policy_.stopping && policy_.stopping->load(std::memory_order_relaxed)) ||
        (watch_.cancel && watch_.cancel->load(std::memory_order_relaxed)))
        return true;
    if (nowNs() <= deadline_)
        return false;
    ioFailure_ = SilentReason::TooSlow;
    return true;
}

int MediaFile::interrupted(void *self) { return static_cast<MediaFile *>(self)->expired() ? 1 : 0; }

int MediaFile::readPacket(void *self, uint8_t *buffer, int size)
{
    auto *f = static_cast<MediaFile *>(self);
    if (f->expired())
        return AVERROR_EXIT;
    if (f->headerRead_ && f->bytesWithoutAudio_ >= kMaxBytesWithoutAudio) {
        f->ioFailure_ = f->gaveUpOnJunk_ = f->junkReason_;
        return AVERROR_INVALIDDATA;
    }
    if (f->end_ >= 0) {
        if (f->pos_ >= f->end_)
            return AVERROR_EOF;
        size = int(std::min<int64_t>(size, f->end_ - f->pos_));
    }
    int n;
    {
        IoScope io(f->watch_.due, f->deadline_);
        if (f->policy_.beforeRead)
            f->policy_.beforeRead(f->path_);
        n = readFd(f->fd_, buffer, size);
    }
    const int error = errno;
    // A read that came back too late is not used: the step it belongs to
    // has been given up on.
    if (f->expired())
        return AVERROR_EXIT;
    if (n == 0)
        return AVERROR_EOF;
    if (n < 0) {
        f->ioFailure_ = SilentReason::CannotRead;
        return AVERROR(error);
    }
    f->pos_ += n;
    f->bytesWithoutAudio_ += n;
    return n;
}

int64_t MediaFile::seek(void *self, int64_t offset, int whence)
{
    auto *f = static_cast<MediaFile *>(self);
    // Where the part FFmpeg sees ends: the file's end, wherever it is now,
    // unless a tag is left out there.
    const auto end = [f]() -> int64_t {
        FileStat st{};
        return f->end_ >= 0 ? f->end_ : statFd(f->fd_, &st) == 0 ? int64_t(st.st_size) : -1;
    };
    if (whence & AVSEEK_SIZE) {
        const int64_t at = end();
        return at >= 0 ? at - f->begin_ : AVERROR(EIO);
    }
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET: to += f->begin_; break;
    case SEEK_CUR: to += f->pos_; break;
    case SEEK_END: {
        const int64_t at = end();
        if (at < 0)
            return AVERROR(EIO);
        to += at;
        break;
    }
    default: return AVERROR(EINVAL);
    }
    if (to < f->begin_)
        return AVERROR(EINVAL);
    const int64_t at = seekFd(f->fd_, to, SEEK_SET);
    if (at < 0)
        return AVERROR(errno);
    f->pos_ = at;
    return at - f->begin_;
}

int MediaFile::openInput(const std::string &path, const AVInputFormat *format)
{
    if (avio_seek(io_, 0, SEEK_SET) < 0)
        return AVERROR(EIO);
    format_ = avformat_alloc_context();
    if (!format_)
        return AVERROR(ENOMEM);
    format_->pb = io_;
    format_->flags |= AVFMT_FLAG_CUSTOM_IO;
    format_->interrupt_callback.callback = &MediaFile::interrupted;
    format_->interrupt_callback.opaque = this;
    format_->io_open = &refuseOpen;
    AVDictionary *options = nullptr;
    // Second fences behind our own I/O and the refused nested opens.
    av_dict_set(&options, "protocol_whitelist", "file", 0);
    av_dict_set(&options, "format_whitelist", allowedDemuxers().c_str(), 0);
    const int ret = avformat_open_input(&format_, path.c_str(), format, &options);
    av_dict_free(&options);
    if (ret < 0)
        format_ = nullptr; // freed by FFmpeg
    return ret;
}

void MediaFile::dropExtras()
{
    // A 50 MB cover would otherwise stay with every voice of its file.
    for (unsigned i = 0; i < format_->nb_streams; ++i) {
        AVStream *st = format_->streams[i];
        if (st->disposition & AV_DISPOSITION_ATTACHED_PIC)
            av_packet_unref(&st->attached_pic);
        if (st->codecpar->codec_type != AVMEDIA_TYPE_AUDIO) {
            st->discard = AVDISCARD_ALL;
            // An attachment's file is held as its "extradata".
            if (st->codecpar->codec_type == AVMEDIA_TYPE_ATTACHMENT) {
                av_freep(&st->codecpar->extradata);
                st->codecpar->extradata_size = 0;
            }
        }
        av_dict_free(&st->metadata);
    }
    av_dict_free(&format_->metadata);
}

SilentReason MediaFile::open(const std::string &path, const IoWatch &watch)
{
    close();
    headerRead_ = false;
    gaveUpOnJunk_ = SilentReason::None;
    path_ = path;
    watch_ = watch;
    startStep(policy_.openSeconds);
    junkReason_ = SilentReason::NotAudio;
    if (path.empty())
        return SilentReason::FileNotFound;
    {
        IoScope io(watch_.due, deadline_);
        // Only plain files: a named pipe or a device would block or never
        // end, and a socket or device may be anything.
        FileStat before{};
        if (statPath(path, &before) != 0)
            return reasonFor(errno);
        // An empty file has no audio; files of /proc claim to be empty.
        if (!isRegular(before) || before.st_size == 0)
            return SilentReason::NotAudio;
        fd_ = openForReading(path);
        if (fd_ < 0)
            return reasonFor(errno);
        FileStat after{};
        if (statFd(fd_, &after) != 0 || !isRegular(after) || !sameFile(before, after) || kernelFile(fd_))
            return SilentReason::NotAudio;
        const AudioSpan span = audioSpan(
            [this](int64_t offset, uint8_t *into, size_t size) -> size_t {
                if (seekFd(fd_, offset, SEEK_SET) != offset)
                    return 0;
                const int got = readFd(fd_, into, int(size));
                return got > 0 ? size_t(got) : 0;
            },
            int64_t(after.st_size));
        begin_ = span.begin;
        end_ = span.end;
        pos_ = seekFd(fd_, begin_, SEEK_SET);
        if (pos_ != begin_)
            return SilentReason::CannotRead;
    }
    if (expired())
        return ioFailure_ == SilentReason::None ? SilentReason::CannotRead : ioFailure_;

    auto *buffer = static_cast<unsigned char *>(av_malloc(kIoBufferBytes));
    if (buffer)
        io_ = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &MediaFile::readPacket, nullptr, &MediaFile::seek);
    if (!io_) {
        av_free(buffer);
        return SilentReason::CannotRead;
    }
    // What the first bytes make certain spares FFmpeg's probe through all its
    // demuxers; should that demuxer still refuse the file, the probe decides.
    const char *sniffed = sniffDemuxer([this](int64_t offset, uint8_t *into, size_t size) -> size_t {
        if (avio_seek(io_, offset, SEEK_SET) < 0)
            return 0;
        const int got = avio_read(io_, into, int(size));
        return got > 0 ? size_t(got) : 0;
    });
    const AVInputFormat *known = sniffed ? av_find_input_format(sniffed) : nullptr;
    int ret = openInput(path, known);
    if (ret < 0 && known && ioFailure_ == SilentReason::None && ret != AVERROR_EXIT)
        ret = openInput(path, nullptr);
    if (ret < 0) {
        if (ioFailure_ != SilentReason::None)
            return ioFailure_;
        return ret == AVERROR_EXIT ? SilentReason::TooSlow : SilentReason::NotAudio;
    }
    dropExtras();
    // Headers may be large (pictures in tags); the allowance covers what follows them.
    bytesWithoutAudio_ = 0;
    headerRead_ = true;
    return SilentReason::None;
}

} // namespace audio
