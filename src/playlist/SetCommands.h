#pragma once

#include <QString>
#include <QStringList>

namespace ui {
class CommandHost;
}

namespace playlist {

class Playlist;
struct SavedSet;

// Saved sets: the list with its entries' levels and mute and the loop and
// delay options, kept in a list file and opened again later (solo is a
// moment's listening, not part of the set). Nothing is written but on the
// user's command; a list that cannot be opened changes nothing, and says why.
class SetCommands {
public:
    SetCommands(ui::CommandHost &main, Playlist &playlist);

    void saveListAs(); // "Save List As…"
    void openList();   // "Open List…"
    // Opens a list file from the recent lists, the command line, a later
    // launch or a drop; asks first when the list has entries. True when the
    // list now holds the file's entries.
    bool openListFile(const QString &path);

    // The list files used last, the latest first (for the menu).
    QStringList recentLists() const;

    // True for a path that names a list file rather than a sound to add:
    // ".m3u8" or ".m3u", and not a folder.
    static bool isListFile(const QString &path);

private:
    SavedSet currentSet() const;
    void apply(const SavedSet &set);
    void remember(const QString &path);
    void tell(const QString &text);

    ui::CommandHost &main_;
    Playlist &playlist_;
};

} // namespace playlist
