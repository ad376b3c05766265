/*
 * Builds the unusual filesystem objects that test inputs are made from: plain files, symlinks,
 * FIFOs, listening Unix sockets and sparse files. Each helper throws std::runtime_error when a
 * system call fails. PipeWriter runs its own thread, which keeps reopening a FIFO and writes a
 * fixed buffer to each reader in turn until its destructor sets stop_ and joins. Holdings owns the
 * writers and socket descriptors made for one batch and releases them in its destructor. Blackhole
 * keeps a loopback TCP listener open without ever accepting, so clients connect and then wait.
 */
#include "Files.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace fuzz {

void writeFile(const std::string &path, const std::string &bytes)
{
    // Truncating means that rewriting an existing path leaves no bytes from the old contents
    // behind it.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    // One stream check covers both a failed open and a failed write, because a stream that never
    // opened also tests false.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

void makeLink(const std::string &target, const std::string &path)
{
    if (::symlink(target.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot link " + path + ": " + std::strerror(errno));
}

void makeFifo(const std::string &path)
{
    if (::mkfifo(path.c_str(), 0600) != 0)
        throw std::runtime_error("cannot make pipe " + path + ": " + std::strerror(errno));
}

int makeSocket(const std::string &path)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path must fit with its terminating NUL. When the length equals the size of sun_path,
    // there is no room for the NUL, so that case is rejected too.
    if (path.size() >= sizeof addr.sun_path)
        throw std::runtime_error("socket path too long: " + path);
    // Copies size()+1 bytes so that the NUL terminator is copied along with the path.
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The calls stop at the first one that fails. The descriptor is closed before the throw, so a
    // failed socket does not leak it.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot make socket " + path + ": " + std::strerror(errno));
    }
    return fd;
}

void makeSparse(const std::string &path, const std::string &head, uint64_t size, bool holeFirst)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        throw std::runtime_error("cannot make " + path);
    // With holeFirst, the head is written so that it ends exactly at size. For example, a
    // 1000-byte head in a 5000-byte file goes at offset 4000. Otherwise it goes at offset 0 and
    // ftruncate extends the file past it, leaving a hole.
    const off_t at = holeFirst ? off_t(size - head.size()) : 0;
    const bool ok = ::pwrite(fd, head.data(), head.size(), at) == ssize_t(head.size()) &&
                    ::ftruncate(fd, off_t(size)) == 0;
    ::close(fd);
    if (!ok)
        throw std::runtime_error("cannot size " + path);
}

// ---------------------------------------------------------------- pipes

PipeWriter::PipeWriter(std::string path, std::string data, bool stall, size_t chunk, int intervalMs)
    : path_(std::move(path)), data_(std::move(data)), stall_(stall), chunk_(chunk), intervalMs_(intervalMs)
{
    // The thread starts only once every member has been initialised, because run() reads all of
    // them.
    thread_ = std::thread([this] { run(); });
}

PipeWriter::~PipeWriter()
{
    stop_ = true;
    thread_.join();
}

void PipeWriter::run()
{
    // Serve every reader in turn: a voice that loops opens the file again.
    while (!stop_) {
        // Opening a FIFO write-only with O_NONBLOCK fails with ENXIO while no reader has it open.
        // This lets the loop poll every 5 ms instead of blocking forever, and it still notices
        // stop_.
        const int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) { // no reader yet
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        const bool served = feed(fd);
        // In stall mode, the descriptor stays open after the partial write, so the reader sees
        // neither more data nor EOF until the writer is stopped.
        if (served && stall_) {
            while (!stop_)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::close(fd);
    }
}

bool PipeWriter::feed(int fd)
{
    // A stalled writer sends at most the first 1024 bytes. For example, with chunk 512 it makes
    // two writes and then goes silent.
    const size_t limit = stall_ ? std::min<size_t>(data_.size(), 1024) : data_.size();
    size_t done = 0;
    while (done < limit && !stop_) {
        pollfd p{fd, POLLOUT, 0};
        // The 20 ms poll timeout bounds how long a full pipe can keep the loop from checking
        // stop_.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        const ssize_t n = ::write(fd, data_.data() + done, std::min(chunk_, limit - done));
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            // Returns false so that run() skips the stall and closes the descriptor, then waits
            // for the next reader.
            return false; // the reader went away
        }
        done += size_t(n);
        if (intervalMs_ > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(intervalMs_));
    }
    return true;
}

Holdings::~Holdings()
{
    // Clearing the writers first runs each PipeWriter destructor, which stops and joins its
    // thread, before the socket descriptors are closed.
    writers.clear();
    for (int fd : fds)
        ::close(fd);
}

// ---------------------------------------------------------------- blackhole

Blackhole::Blackhole()
{
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, and getsockname reads it back into port_.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    // The large backlog lets many connections complete in the kernel even though none is ever
    // accepted.
    if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::listen(fd_, 4096) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr *>(&addr), &len) == 0) {
        port_ = ntohs(addr.sin_port);
    } else if (fd_ >= 0) {
        ::close(fd_);
        // On any failure, the descriptor is released and port_ keeps its default, so port() still
        // returns a value.
        fd_ = -1;
    }
}

Blackhole::~Blackhole()
{
    if (fd_ >= 0)
        ::close(fd_);
}

} // namespace fuzz
