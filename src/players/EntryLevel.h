#pragma once

#include <QString>
#include <QtCore/qnamespace.h>

namespace players {

// What the user set on a playlist entry to shape what it sounds like. It is
// plain data of the entry (the list keeps it through a stop and a start,
// and a saved list can carry it), under these item-data roles:
//   kLevelRole  double, the level in dB against the design volume (0: as designed)
//   kMutedRole  bool
//   kSoloRole   bool; while any entry is solo, only solo entries sound
// The list answers kAnySoloRole on its root index (an invalid index).
constexpr int kLevelRole = Qt::UserRole + 2;
constexpr int kMutedRole = Qt::UserRole + 3;
constexpr int kSoloRole = Qt::UserRole + 4;
constexpr int kAnySoloRole = Qt::UserRole + 5;

// The gain every instance is given when it is made: 50 of 100.
constexpr float kDesignGain = 0.5f;

constexpr double kMinLevelDb = -60.0;
constexpr double kMaxLevelDb = 12.0;

// The level kept within the range the program offers, to a tenth of a dB.
double clampLevel(double db);

// The gain an instance plays at: the design's 50 of 100 at 0 dB, and
// nothing when it is not to be heard.
float gainFor(double levelDb, bool heard);

// "−6 dB", "+1.5 dB", "muted", "muted, −6 dB"; empty at the design level and not muted.
QString describeLevel(double levelDb, bool muted);

// Where a play is: seconds into the file, the file's length (0: not
// known), and which pass over it (1: the first; 0: nothing played yet).
struct PlayPosition {
    double seconds = 0;
    double length = 0;
    int pass = 0;
};

// "0:42", "1:02:05".
QString clockText(double seconds);

} // namespace players
