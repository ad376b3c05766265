#pragma once

#include "audio/MediaFile.h"
#include "audio/Mixer.h"
#include "audio/RefillQueue.h"
#include "audio/Stream.h"

#include <memory>
#include <vector>

namespace audio {

struct PoolSettings {
    int outputRate = 44100;
    size_t ringFrames = 8192;
    // A new stream is filled this far first (a start waits for it), and
    // topped up after the streams that need audio sooner.
    size_t readyFrames = 4096;
    // Where "now" comes from for deadlines: the output's frame counter.
    const Mixer *clock = nullptr;
    int workers = 0;        // decoding threads wanted; 0: one per core
    int spareWorkers = 16;  // at most this many more while others wait on storage
    double stallSeconds = 0.02; // a read this long marks its worker as waiting on storage
    double exitSeconds = 0.5;   // how long shutting down waits for a worker
    // A worker with nothing to do sleeps until work is handed over. One that
    // leaves work in line (openings held back while others open files) looks
    // again this often by itself.
    double idleSeconds = 1.0;
    IoPolicy io;
};

// The decoder workers: they keep every registered stream's ring filled and
// sleep while no ring needs them. Work is handed to them (Stream.h, inCare)
// and done earliest deadline first: the deadline is the output frame by which
// the ring runs dry, so the emptiest playing ring goes first, a new stream
// (which a start may be waiting for) nearly as soon, and topping up last.
// With many rings in line, each waits until it is half drained, so that
// every fill is large.
// Nothing here is in proportion to the number of streams per refill: a
// refill costs a heap step.
//
// Decoder threads are favoured over the GUI thread where the system allows:
// they ask for a higher priority than the process's (a lower nice value on
// Linux, which takes CAP_SYS_NICE or an RLIMIT_NICE allowance; ABOVE_NORMAL
// on Windows, always allowed). Without either, they run at the GUI's
// priority; nothing else is lowered.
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
    // Lets go of the streams, which the output no longer holds.
    void drop(const std::vector<Stream *> &streams);
    // Plays were issued for these streams: a stream parked at its file's end
    // must now learn whether it loops.
    void playsIssued(const std::vector<Stream *> &streams);
    // Decoding threads alive now, spares included.
    int threads() const;
    // Where the output asks for refills.
    RefillQueue &refills();

    // --- output thread, offline render only ---
    void waitFor(Stream &stream, size_t frames, StreamStatus atLeast) override;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

} // namespace audio
