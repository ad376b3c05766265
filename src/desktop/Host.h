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

    // True while a start is in effect (the start/stop button shows "Stop").
    virtual bool isPlaying() const = 0;

    // Presses the start/stop button, whatever it shows.
    virtual void pressStartStop() = 0;

    // The program's one volume, 0 to 1 on the signal (0.5 halves it).
    virtual double volume() const = 0;
    virtual void setVolume(double volume) = 0;
};

} // namespace desktop
