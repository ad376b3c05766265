#pragma once

#include "playlist/SetCommands.h"

#include <QStringList>
#include <QtGlobal>

class QMimeData;

namespace ui {
class CommandHost;
}

namespace playlist {

// The commands' texts, in the user's language (English as written here
// when there is no translation).
QString addFilesTitle();  // "Add File(s) - Hold Ctrl to select multiple files"
QString addFilesFilter(); // "MP3 Files (*.mp3)|*.mp3|"
QString extensionPrompt(); // "Enter file extension to load:", CR CR, "(* for all files, ...)"
QString folderTitle();     // "Please select folder:"
QString samplesQuestion(); // "Would you like this software to open the folder ..."

class Playlist;

// The main window's commands that fill and empty the playlist.
class PlaylistCommands {
public:
    PlaylistCommands(ui::CommandHost &main, Playlist &playlist);

    void addFiles(); // "Add MP3 File(s)"
    void importFolder(); // "Add All MP3 Files(s) In Folder"
    void clearList(); // "Clear List"
    void addSamples(); // "Load Sample/Example Files"

    void keyDown(int key); // a Qt::Key
    void doubleClick();
    // effect: the drop effect the platform proposes; left alone to accept, set to 0 to refuse.
    void dragOver(const QMimeData &data, int &effect);
    // A list file among the items opens as a list (the first one only),
    // the rest are added after its entries.
    void dropPaths(const QMimeData &data);

    SetCommands &sets() { return sets_; }

private:
    void removeSelectedEntry();

    ui::CommandHost &main_;
    Playlist &playlist_;
    SetCommands sets_;
};

// The dropped items of a drag: the local paths of its file list, in the
// order the file manager gave them. Empty when the data carries no files.
QStringList droppedPaths(const QMimeData &data);

} // namespace playlist
