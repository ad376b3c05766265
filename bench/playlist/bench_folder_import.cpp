// Imports a generated folder tree through the folder-import command of an
// offscreen main window and compares its time with find(1) over the same
// tree in the same run.
//
//   bench_folder_import [--files N] [--folders M] [--runs R] [--dir PATH] [--loop fake]
//
// Defaults: 100000 files in 10000 folders, 3 runs each (median printed).
// With --dir the tree is made there (kept for later runs) instead of in a
// temporary folder.
// The last line is the key figure: import time / find time.

#include "app/Form1.h"
#include "platform/QtEventLoop.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistCommands.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

struct Options {
    int files = 100000;
    int folders = 10000;
    int runs = 3;
    QString dir;
    bool fakeOnly = false; // for profiling the import alone
};

Options parse(const QStringList &args)
{
    Options o;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            o.files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--folders"))
            o.folders = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--runs"))
            o.runs = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--dir"))
            o.dir = args[i + 1];
        else if (args[i] == QLatin1String("--loop"))
            o.fakeOnly = args[i + 1] == QLatin1String("fake");
    }
    o.folders = std::max(1, o.folders);
    return o;
}

// A tree of `folders` folders (the root included), ten sub-folders to a
// folder, level by level, and `files` files spread evenly over them.
void generate(const QString &root, int folders, int files)
{
    std::vector<QByteArray> paths{QFile::encodeName(root)};
    for (size_t parent = 0; paths.size() < size_t(folders); ++parent)
        for (int k = 0; k < 10 && paths.size() < size_t(folders); ++k) {
            QByteArray p = paths[parent] + "/Folder " + QByteArray::number(k);
            ::mkdir(p.constData(), 0755);
            paths.push_back(p);
        }
    for (int i = 0; i < files; ++i) {
        const QByteArray p = paths[size_t(i) % paths.size()] + "/Track " + QByteArray::number(i) + ".mp3";
        const int fd = ::open(p.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
        if (fd >= 0)
            ::close(fd);
    }
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double timeFind(const QString &root)
{
    const QByteArray command = "find '" + QFile::encodeName(root) + "' -type f > /dev/null";
    QElapsedTimer t;
    t.start();
    if (std::system(command.constData()) != 0)
        std::fprintf(stderr, "find failed\n");
    return t.nsecsElapsed() / 1e9;
}

// One import through the command, the list cleared before; the time
// includes the window handling the new rows.
double timeImport(app::Form1 &form, fakes::Dialogs &dialogs, const QString &root, int expected)
{
    form.playlist().clear();
    QApplication::processEvents();
    dialogs.inputAnswers = {QStringLiteral("mp3")};
    dialogs.folderAnswers = {root};
    QElapsedTimer t;
    t.start();
    form.playlistCommands().PushButton3_Click();
    QApplication::processEvents();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (form.playlist().count() != expected || !dialogs.messages.empty())
        std::fprintf(stderr, "import gave %d entries, %d messages (expected %d)\n", form.playlist().count(),
                     int(dialogs.messages.size()), expected);
    return seconds;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    const Options o = parse(qapp.arguments());

    QTemporaryDir temp;
    const QString root = o.dir.isEmpty() ? temp.path() + QStringLiteral("/tree") : o.dir;
    QElapsedTimer made;
    made.start();
    // A --dir that holds something already is taken as made by an earlier run
    // with the same counts.
    if (QDir(root).isEmpty()) {
        QDir().mkpath(root);
        generate(root, o.folders, o.files);
    }
    std::printf("tree: %d files in %d folders at %s (ready in %.1f s)\n", o.files, o.folders, qPrintable(root),
                made.nsecsElapsed() / 1e9);

    testenv::IsolatedSettings settings;
    fakes::Platform fake;
    platform::QtEventLoop qtLoop;
    ui::Services realLoop{fake.dialogs, fake.shell, qtLoop, fake.players, temp.path(), [] { return 0.5; }};
    ui::Services fakeLoop = fake.services(temp.path());

    app::Form1 formQt(realLoop);
    formQt.show();
    app::Form1 formFake(fakeLoop);
    formFake.show();
    QApplication::processEvents();

    timeFind(root); // the same warm cache for both
    std::vector<double> find, importQt, importFake;
    for (int i = 0; i < o.runs; ++i) {
        find.push_back(timeFind(root));
        importQt.push_back(o.fakeOnly ? 0.0 : timeImport(formQt, fake.dialogs, root, o.files));
        importFake.push_back(timeImport(formFake, fake.dialogs, root, o.files));
    }
    const double f = median(find), q = median(importQt), k = median(importFake);
    std::printf("find -type f:                          %.3f s\n", f);
    std::printf("import, yields with no message loop:   %.3f s (%.2fx find)\n", k, k / f);
    std::printf("import, yields to the Qt message loop: %.3f s\n", q);
    std::printf("ratio import/find: %.2f\n", q / f);
    return 0;
}
