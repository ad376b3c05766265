/*
 * Turns a player's status, and optionally its position, into the one line of translated text the
 * window shows for it. The two-argument describe adds clock times only for an instance that plays
 * or loops, is heard and has begun a pass. In every other case it falls back to the one-argument
 * form, so silence reasons and the other states read the same either way.
 */
#include "players/PlayerStatus.h"

#include <QCoreApplication>

namespace players {

QString describe(const PlayerStatus &status)
{
    // A silent instance says why before anything else: "Playing" would be untrue.
    switch (status.silence) {
    case Silence::None: break;
    case Silence::FileNotFound: return QCoreApplication::translate("players::PlayerStatus", "Silent: file not found");
    case Silence::NotAudio: return QCoreApplication::translate("players::PlayerStatus", "Silent: not an audio file");
    case Silence::CannotDecode: return QCoreApplication::translate("players::PlayerStatus", "Silent: cannot be decoded");
    case Silence::CannotRead: return QCoreApplication::translate("players::PlayerStatus", "Silent: cannot be read");
    case Silence::TooManyOpenFiles: return QCoreApplication::translate("players::PlayerStatus", "Silent: too many open files");
    case Silence::OpeningTookTooLong: return QCoreApplication::translate("players::PlayerStatus", "Silent: opening took too long");
    case Silence::NoOutputDevice: return QCoreApplication::translate("players::PlayerStatus", "Silent: no sound output device");
    }
    // Only an instance with no silence reason reaches this point.
    switch (status.state) {
    // No state gives empty text, matching the empty status of a slot that does not exist.
    case PlayState::None: return {};
    case PlayState::Waiting: return QCoreApplication::translate("players::PlayerStatus", "Waiting to start");
    case PlayState::Playing:
    case PlayState::Looping:
        // Slow reading replaces the loop mark as well.
        if (status.readingSlowly)
            return QCoreApplication::translate("players::PlayerStatus", "Playing, reading too slowly");
        return status.state == PlayState::Playing ? QCoreApplication::translate("players::PlayerStatus", "Playing")
                                                  : QCoreApplication::translate("players::PlayerStatus", "Playing, loops");
    case PlayState::Finished: return QCoreApplication::translate("players::PlayerStatus", "Finished");
    case PlayState::Stopped: return QCoreApplication::translate("players::PlayerStatus", "Stopped");
    }
    // Reached only by a state value outside the enum.
    return {};
}

QString describe(const PlayerStatus &status, const PlayPosition &position)
{
    const bool loops = status.state == PlayState::Looping;
    // Where a file plays in bursts, that it cannot keep up matters more than where it is.
    if (status.silence != Silence::None || (status.state != PlayState::Playing && !loops) || position.pass < 1 ||
        status.readingSlowly)
        return describe(status);
    // Pass 0 means nothing has played yet. That case has already returned above, so a position is
    // known here.
    const QString at = clockText(position.seconds);
    // A length of 0 is unknown, so only the time reached is shown: 42 s while looping on pass 3
    // gives "Playing, 0:42, loops, pass 3".
    if (position.length <= 0) {
        if (!loops)
            return QCoreApplication::translate("players::PlayerStatus", "Playing, %1").arg(at);
        if (position.pass == 1)
            return QCoreApplication::translate("players::PlayerStatus", "Playing, %1, loops").arg(at);
        return QCoreApplication::translate("players::PlayerStatus", "Playing, %1, loops, pass %2").arg(at).arg(position.pass);
    }
    const QString length = clockText(position.length);
    if (!loops)
        return QCoreApplication::translate("players::PlayerStatus", "Playing, %1 of %2").arg(at, length);
    // The pass number appears only from the second pass on: 62 s of 185 s on pass 2 gives
    // "Playing, 1:02 of 3:05, loops, pass 2".
    if (position.pass == 1)
        return QCoreApplication::translate("players::PlayerStatus", "Playing, %1 of %2, loops").arg(at, length);
    return QCoreApplication::translate("players::PlayerStatus", "Playing, %1 of %2, loops, pass %3")
        .arg(at, length)
        .arg(position.pass);
}

} // namespace players
