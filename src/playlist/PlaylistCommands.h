#pragma once

#include <QStringList>
#include <QtGlobal>

class QMimeData;

namespace ui {
class MainWindow;
}

namespace playlist {

// The commands' texts, in the user's language (English as written here
// when there is no translation).
QString addFilesTitle();  // "Add File(s) - Hold Ctrl to select multiple files"
QString addFilesFilter(); // "MP3 Files (*.mp3)|*.mp3|"
// OFN_READONLY | OFN_ALLOWMULTISELECT | OFN_EXPLORER | OFN_LONGNAMES
constexpr int kAddFilesFlags = 2621953;
QString extensionPrompt(); // "Enter file extension to load:", CR CR, "(* for all files, ...)"
QString folderTitle();     // "Please select folder:"
QString samplesQuestion(); // "Would you like this software to open the folder ..."

class Playlist;

// The main window's commands that fill and empty the playlist.
class PlaylistCommands {
public:
    PlaylistCommands(ui::MainWindow &main, Playlist &playlist);

    void PushButton1_Click(); // "Add MP3 File(s)"
    void PushButton3_Click(); // "Add All MP3 Files(s) In Folder"
    void PushButton8_Click(); // "Clear List"
    void PushButton9_Click(); // "Load Sample/Example Files"

    void ListView1_KeyDown(int keyCode, int shift);
    void ListView1_DblClick();
    // effect: the drop effect the platform proposes; left alone to accept, set to 0 to refuse.
    void ListView1_OLEDragOver(const QMimeData &data, int &effect);
    void ListView1_OLEDragDrop(const QMimeData &data);

private:
    void removeSelectedEntry();

    ui::MainWindow &main_;
    Playlist &playlist_;
};

// The dropped items of a drag: the local paths of its file list, in the
// order the file manager gave them. Empty when the data carries no files.
QStringList droppedPaths(const QMimeData &data);

} // namespace playlist
