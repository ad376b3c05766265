#include "players/PlayerStatus.h"

namespace players {

QString describe(const PlayerStatus &status)
{
    // A silent instance says why before anything else: "Playing" would be untrue.
    switch (status.silence) {
    case Silence::None: break;
    case Silence::FileNotFound: return QStringLiteral("Silent: file not found");
    case Silence::NotAudio: return QStringLiteral("Silent: not an audio file");
    case Silence::CannotDecode: return QStringLiteral("Silent: cannot be decoded");
    case Silence::CannotRead: return QStringLiteral("Silent: cannot be read");
    case Silence::TooManyOpenFiles: return QStringLiteral("Silent: too many open files");
    case Silence::OpeningTookTooLong: return QStringLiteral("Silent: opening took too long");
    case Silence::NoOutputDevice: return QStringLiteral("Silent: no sound output device");
    }
    switch (status.state) {
    case PlayState::None: return {};
    case PlayState::Waiting: return QStringLiteral("Waiting to start");
    case PlayState::Playing: return QStringLiteral("Playing");
    case PlayState::Looping: return QStringLiteral("Playing, loops");
    case PlayState::Finished: return QStringLiteral("Finished");
    case PlayState::Stopped: return QStringLiteral("Stopped");
    }
    return {};
}

} // namespace players
