#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace fuzz {

// The things inputs are made of besides plain bytes. Each throws
// std::runtime_error when the system refuses.
void writeFile(const std::string &path, const std::string &bytes);
void makeLink(const std::string &target, const std::string &path);
void makeFifo(const std::string &path);
// A listening Unix socket at path; returns its descriptor.
int makeSocket(const std::string &path);
// A file that claims `size` bytes but holds only `head` (at its start, or at
// its end when holeFirst): the rest is a hole that reads as zeros.
void makeSparse(const std::string &path, const std::string &head, uint64_t size, bool holeFirst);

// Writes a file's bytes into a named pipe for each reader that opens it,
// slowly, or only a first part and then nothing while keeping the pipe
// open. Stopped only after the engine is gone, so that a reader stuck on it
// stays stuck and the watchdog sees it.
class PipeWriter {
public:
    PipeWriter(std::string path, std::string data, bool stall, size_t chunk, int intervalMs);
    ~PipeWriter();
    PipeWriter(const PipeWriter &) = delete;
    PipeWriter &operator=(const PipeWriter &) = delete;

private:
    void run();
    bool feed(int fd);

    const std::string path_;
    const std::string data_;
    const bool stall_;
    const size_t chunk_;
    const int intervalMs_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// What a batch holds beside its files: pipe writers and listening sockets.
struct Holdings {
    std::vector<std::unique_ptr<PipeWriter>> writers;
    std::vector<int> fds;
    ~Holdings();
};

// A TCP listener on 127.0.0.1 that never accepts: connections complete and
// then wait forever for an answer, like a server that hangs.
class Blackhole {
public:
    Blackhole();
    ~Blackhole();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 9;
};

} // namespace fuzz
