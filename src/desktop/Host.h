#pragma once

#include <QStringList>

namespace desktop {

// What the desktop side of the program (command line, single instance,
// media-player service) asks of the program. The application implements it
// over its main window; tests implement it with a recorder.
class Host {
public:
    virtual ~Host() = default;

    // Appends files and folders to the playlist as if they had been dropped
    // on it: files as given, folders with their whole tree.
    virtual void openPaths(const QStringList &paths) = 0;

    // Brings the program's window to the front.
    virtual void raiseWindow() = 0;

    // Ends the program as closing the main window does.
    virtual void quit() = 0;

    enum class Playback {
        Stopped, // the button offers "Start Playing"
        Playing, // a start is in effect and something of it can still sound
        Over,    // a start is in effect ("Stop" on the button), but every file is over or silent for good
    };
    virtual Playback playback() const = 0;

    // Presses the start/stop button, whatever it shows.
    virtual void pressStartStop() = 0;

    // The program's one volume, 0 to 1 on the signal (0.5 halves it).
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;
    // The playlist's entries: how many, and the first one's file name.
    virtual int entryCount() const = 0;
    virtual QString firstEntryName() const = 0;
};

} // namespace desktop
