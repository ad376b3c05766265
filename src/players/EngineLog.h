#pragma once

namespace audio {
class Output;
}

namespace players {

// Hands the engine's log (audio/Log.h) to chorusdeck.engine when that
// category wants anything; else the engine stays quiet and builds no message.
// Before the engine is made: it routes FFmpeg's log as it starts.
void routeEngineLog();

// Control thread: tells chorusdeck.output what the output thread counted
// since the counts `lost` and `back`, and moves them on.
void reportOutput(const audio::Output &output, unsigned &lost, unsigned &back);

} // namespace players
