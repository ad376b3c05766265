#pragma once

#include "players/EntryLevel.h"

#include <QMetaType>
#include <QString>
#include <QtCore/qnamespace.h>

#include <cstdint>

namespace players {

// What a player instance is doing. Waiting: its play has been issued and its
// first sound is not out yet (a start group still gathering, or a start
// placed later by a delay).
enum class PlayState : std::uint8_t { None, Waiting, Playing, Looping, Finished, Stopped };

// Why an instance plays nothing whatever its state says.
enum class Silence : std::uint8_t {
    None,
    FileNotFound,
    NotAudio,
    CannotDecode, // audio, but in a form that cannot be decoded
    CannotRead,
    TooManyOpenFiles,
    OpeningTookTooLong,
    NoOutputDevice,
};

struct PlayerStatus {
    PlayState state = PlayState::None;
    Silence silence = Silence::None;
    // Playing, but its storage cannot keep up: it has run dry lately while a
    // read of its file was still under way, and plays in bursts.
    bool readingSlowly = false;

    bool shown() const { return state != PlayState::None || silence != Silence::None; }
    // Waiting for its moment, or under way.
    bool active() const
    {
        return state == PlayState::Waiting || state == PlayState::Playing || state == PlayState::Looping;
    }
    // Nothing will change it short of a new play: the file is over, or it
    // will never sound.
    bool settled() const { return silence != Silence::None || state == PlayState::Finished; }
    friend bool operator==(const PlayerStatus &, const PlayerStatus &) = default;
};

// The status in words, as a row's tooltip and its description to screen
// readers say it: "Playing", "Silent: file not found", ... Empty for None.
QString describe(const PlayerStatus &status);
// The same with where a playing file is: "Playing, 0:42 of 3:10, loops",
// "Playing, 0:42 of 3:10, loops, pass 3".
QString describe(const PlayerStatus &status, const PlayPosition &position);

// The item-data role under which the playlist takes and gives an entry's
// player status (a PlayerStatus in a QVariant).
constexpr int kPlayerStatusRole = Qt::UserRole + 1;

} // namespace players

Q_DECLARE_METATYPE(players::PlayerStatus)
