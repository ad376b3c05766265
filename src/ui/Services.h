#pragma once

#include <QString>
#include <functional>

namespace platform {
class Dialogs;
class Shell;
class EventLoop;
} // namespace platform
namespace players {
class PlayerArray;
}

namespace ui {

// What the windows and commands need of the platform. The program passes the
// real implementations; tests pass fakes.
struct Services {
    platform::Dialogs &dialogs;
    platform::Shell &shell;
    platform::EventLoop &loop;
    players::PlayerArray &players;
    // The folder that holds the executable, without a trailing separator
    // (unless a root). Every file the program reads lies in or below it.
    QString programFolder;
    // Random numbers 0 <= r < 1 for the home-page draw, seeded at start-up.
    std::function<double()> random;
};

} // namespace ui
