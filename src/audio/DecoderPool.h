#pragma once

#include "audio/Mixer.h"
#include "audio/Stream.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace audio {

// The decoder workers: they keep every registered stream's ring filled,
// refilling by need, and sleep while no ring needs them. Control registers
// and drops streams; the offline renderer waits here for their progress.
class DecoderPool : public DecodeWait {
public:
    DecoderPool(int outputRate, size_t ringFrames, int workers);
    // Stops the workers; a worker busy with a file finishes its step first.
    ~DecoderPool() override;
    DecoderPool(const DecoderPool &) = delete;
    DecoderPool &operator=(const DecoderPool &) = delete;

    // --- control thread ---
    void add(std::shared_ptr<Stream> stream);
    // Lets go of the streams (sorted), which the output no longer holds.
    void drop(const std::vector<Stream *> &sortedStreams);
    // Something changed that a sleeping worker should see (a play was issued).
    void wake();

    // --- output thread, offline render only ---
    void waitFor(const Stream &stream, size_t frames, StreamStatus atLeast) override;

private:
    void workerLoop(int index);
    void fill(Stream &s);

    const int outputRate_;
    const size_t ringFrames_;
    size_t workerCount_ = 1;

    std::mutex registryMutex_;
    std::vector<std::shared_ptr<Stream>> registry_;
    uint64_t registryVersion_ = 0;
    std::condition_variable workCv_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;

    // Workers tell a waiting offline render that they got somewhere.
    std::mutex progressMutex_;
    std::condition_variable progressCv_;
};

} // namespace audio
