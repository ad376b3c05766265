#pragma once

#include "audio/MediaFile.h"
#include "audio/Mixer.h"
#include "audio/Stream.h"

#include <memory>
#include <vector>

namespace audio {

struct PoolSettings {
    int outputRate = 44100;
    size_t ringFrames = 8192;
    int workers = 0;        // decoding threads wanted; 0: one per core
    int spareWorkers = 16;  // at most this many more while others wait on storage
    double stallSeconds = 0.02; // a read this long marks its worker as waiting on storage
    double exitSeconds = 0.5;   // how long shutting down waits for a worker
    IoPolicy io;
};

// The decoder workers: they keep every registered stream's ring filled,
// refilling by need, and sleep while no ring needs them. Control registers
// and drops streams; the offline renderer waits here for their progress.
//
// Files are untrusted and storage may stall: a worker that has waited on a
// read for longer than stallSeconds no longer counts, and a spare takes its
// place (up to spareWorkers), so one slow file never holds up the others.
// The workers' shared state lives as long as the last of them, so that a
// worker still stuck in a read when the pool goes can be left behind.
class DecoderPool : public DecodeWait {
public:
    explicit DecoderPool(const PoolSettings &settings);
    // Stops the workers, waiting at most exitSeconds for them.
    ~DecoderPool() override;
    DecoderPool(const DecoderPool &) = delete;
    DecoderPool &operator=(const DecoderPool &) = delete;

    // --- control thread ---
    void add(std::shared_ptr<Stream> stream);
    // Lets go of the streams (sorted), which the output no longer holds.
    void drop(const std::vector<Stream *> &sortedStreams);
    // Something changed that a sleeping worker should see (a play was issued).
    void wake();
    // Decoding threads alive now, spares included.
    int threads() const;

    // --- output thread, offline render only ---
    void waitFor(const Stream &stream, size_t frames, StreamStatus atLeast) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace audio
