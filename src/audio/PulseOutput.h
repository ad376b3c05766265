#pragma once

#include <memory>

namespace audio {

class Engine;
class Output;

// A playback stream straight on the PulseAudio server (PipeWire's pulse
// server too). The server's requests are answered from its own event thread,
// which renders into the server's buffer: one thread wakes per request, and
// requests come a whole block at a time (SDL's pulse driver asks for a small
// buffer that the server refills in quarter pieces, waking two threads each
// time).
//
// PULSE_SERVER is honoured; no server is ever started. Returns null when no
// server answers within timeoutSeconds or the stream does not open, and then
// says why in *failure. If the server goes away or the stream is ended
// later, the output goes on as the silent clock (isDevice() turns false), so
// playback still keeps time, and looks for the server again every 2 s; found,
// it plays there once more.
// The engine must outlive the output.
enum class PulseFailure {
    None,
    NoServer,     // nobody listens (or refused us)
    NotAnswering, // a server took the connection, then did not answer in time
    NoStream,     // the server would not play our stream
};

std::unique_ptr<Output> openPulseOutput(Engine &engine, int blockFrames = 1024, double timeoutSeconds = 3.0,
                                        PulseFailure *failure = nullptr);

} // namespace audio
