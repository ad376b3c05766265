#pragma once

#include <cstdint>

namespace audio {

enum class VoiceState : uint8_t {
    Waiting,  // holds its file, no play has begun yet (or one is about to)
    Playing,  // playing its file once
    Looping,  // playing its file over and over
    Finished, // played to its end
    Stopped,  // halted by stop(); the next play begins at the top
};

// Why a voice is silent. A voice that fails keeps its reason until it is
// given a file again, and a replay does not redo the failed work (except
// after running out of descriptors, which depends on the other voices).
enum class SilentReason : uint8_t {
    None,
    FileNotFound,
    NotAudio,         // not a regular file, or no audio container or stream
    CannotDecode,     // an audio file whose decoder or conversion cannot be set up
    CannotRead,       // no permission, or the storage failed while reading
    TooManyOpenFiles, // the process is out of file descriptors
    TooSlow,          // opening it, or a read from it, took too long
};

struct VoiceStatus {
    VoiceState state = VoiceState::Waiting;
    SilentReason silent = SilentReason::None;
    // Output blocks in which this play had no audio ready.
    uint32_t underruns = 0;
    // Frames heard since this play began (all passes of a loop), and the
    // frames of one pass over the file (0 while not known).
    int64_t playedFrames = 0;
    int64_t lengthFrames = 0;
    // Playing, but it ran dry within the last few seconds while a read of its
    // file was still under way: its storage cannot keep up.
    bool readsLate = false;
};

} // namespace audio
