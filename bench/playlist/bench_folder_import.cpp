// Imports a generated folder tree through the folder-import command of the
// main window and compares its time with find(1) over the same tree in the
// same run: once in an offscreen window, once in a real window on the X
// display with the accessibility bridge on and a screen reader's events
// asked for (as with a screen reader running). Also times "Clear List" of
// the whole tree and Delete of one entry in each.
//
//   bench_folder_import [--files N] [--folders M] [--runs R] [--dir PATH] [--loop fake]
//   scripts/test-env build/bench/bench_folder_import      (X display, session bus)
//
// Defaults: 100000 files in 10000 folders, 3 runs each (median printed).
// With --dir the tree is made there (kept for later runs) instead of in a
// temporary folder. The real window runs in a child process of its own
// (--real-window); without an X display it is skipped.
// The last line is the key figure: import time / find time, both ways, and
// the time of "Clear List" in the real window.

#include "app/MainWindow.h"
#include "platform/QtEventLoop.h"
#include "playback/StartStop.h"
#include "playlist/Playlist.h"
#include "playlist/PlaylistCommands.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
    bool fakeOnly = false;   // for profiling the import alone
    bool realWindow = false; // the child that measures the real window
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
    o.realWindow = args.contains(QLatin1String("--real-window"));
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
double timeImport(app::MainWindow &form, fakes::Dialogs &dialogs, const QString &root, int expected)
{
    form.playlist().clear();
    QApplication::processEvents();
    dialogs.inputAnswers = {QStringLiteral("mp3")};
    dialogs.folderAnswers = {root};
    QElapsedTimer t;
    t.start();
    form.playlistCommands().importFolder();
    QApplication::processEvents();
    const double seconds = t.nsecsElapsed() / 1e9;
    if (form.playlist().count() != expected || !dialogs.messages.empty())
        std::fprintf(stderr, "import gave %d entries, %d messages (expected %d)\n", form.playlist().count(),
                     int(dialogs.messages.size()), expected);
    return seconds;
}

// "Clear List" of what the list holds, and Delete of its first entry after
// a new import, each until the window has handled it.
struct Removals {
    double clear = 0, remove = 0;
};

Removals timeRemovals(app::MainWindow &form, fakes::Dialogs &dialogs, const QString &root, int expected)
{
    Removals r;
    QElapsedTimer t;
    t.start();
    form.playlistCommands().clearList();
    QApplication::processEvents();
    r.clear = t.nsecsElapsed() / 1e9;
    timeImport(form, dialogs, root, expected);
    form.playlistView()->setFocus();
    form.playlistView()->setCurrentIndex(form.playlist().index(0));
    QApplication::processEvents();
    t.start();
    form.playlistCommands().keyDown(Qt::Key_Delete);
    QApplication::processEvents();
    r.remove = t.nsecsElapsed() / 1e9;
    if (form.playlist().count() != expected - 1)
        std::fprintf(stderr, "Delete left %d entries\n", form.playlist().count());
    return r;
}

// What a screen reader asks of the accessibility registry: every object,
// window and focus event. The bridge sends only what someone listens for.
bool listenLikeAScreenReader()
{
    QDBusInterface launcher(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                            QStringLiteral("org.a11y.Bus"), QDBusConnection::sessionBus());
    const QDBusReply<QString> address = launcher.call(QStringLiteral("GetAddress"));
    if (!address.isValid())
        return false;
    QDBusConnection bus = QDBusConnection::connectToBus(address.value(), QStringLiteral("screen-reader"));
    QDBusInterface registry(QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/registry"),
                            QStringLiteral("org.a11y.atspi.Registry"), bus);
    bool ok = bus.isConnected();
    for (const char *event : {"object:", "window:", "focus:"})
        ok = registry.call(QStringLiteral("RegisterEvent"), QString::fromLatin1(event), QStringList(), QString())
                 .type() != QDBusMessage::ErrorMessage && ok;
    return ok;
}

// The child: the real main window on the X display, accessibility on.
int realWindow(const Options &o, const QString &root)
{
    QApplication::processEvents();
    QElapsedTimer waited;
    waited.start();
    while (!QAccessible::isActive() && waited.elapsed() < 10000)
        QTest::qWait(50);
    const bool listening = listenLikeAScreenReader();
    QTest::qWait(300); // the bridge learns of the listener

    QTemporaryDir temp;
    testenv::IsolatedSettings settings;
    fakes::Platform fake;
    platform::QtEventLoop loop;
    ui::Services services{fake.dialogs, fake.shell, loop, fake.players, temp.path(), [] { return 0.5; }};
    app::MainWindow form(services);
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "the window did not show\n");

    std::vector<double> imports, clears, removes;
    for (int i = 0; i < o.runs; ++i) {
        imports.push_back(timeImport(form, fake.dialogs, root, o.files));
        const Removals r = timeRemovals(form, fake.dialogs, root, o.files);
        clears.push_back(r.clear);
        removes.push_back(r.remove);
    }
    std::printf("real-window %d %d %.4f %.4f %.5f\n", int(QAccessible::isActive()), int(listening), median(imports),
                median(clears), median(removes));
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool child = std::find_if(argv, argv + argc, [](const char *a) { return !std::strcmp(a, "--real-window"); }) !=
                       argv + argc;
    if (child) {
        qputenv("QT_QPA_PLATFORM", "xcb");
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
        // The bridge joins the accessibility bus only once its launcher runs.
        std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress "
                    ">/dev/null 2>&1");
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication qapp(argc, argv);
    const Options o = parse(qapp.arguments());

    QTemporaryDir temp;
    const QString root = o.dir.isEmpty() ? temp.path() + QStringLiteral("/tree") : o.dir;
    if (o.realWindow)
        return realWindow(o, root);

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

    app::MainWindow formQt(realLoop);
    formQt.show();
    app::MainWindow formFake(fakeLoop);
    formFake.show();
    QApplication::processEvents();

    timeFind(root); // the same warm cache for both
    std::vector<double> find, importQt, importFake, clears;
    for (int i = 0; i < o.runs; ++i) {
        find.push_back(timeFind(root));
        importQt.push_back(o.fakeOnly ? 0.0 : timeImport(formQt, fake.dialogs, root, o.files));
        importFake.push_back(timeImport(formFake, fake.dialogs, root, o.files));
        clears.push_back(timeRemovals(formQt, fake.dialogs, root, o.files).clear);
    }
    const double f = median(find), q = median(importQt), k = median(importFake);
    std::printf("find -type f:                          %.3f s\n", f);
    std::printf("import, yields with no message loop:   %.3f s (%.2fx find)\n", k, k / f);
    std::printf("import, offscreen window:              %.3f s (%.2fx find); Clear List %.3f s\n", q, q / f,
                median(clears));

    // The real window, in a process of its own on the X display.
    double real = -1, realClear = -1, realDelete = -1;
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        std::printf("real window: skipped (needs an X display and a session bus: run under scripts/test-env)\n");
    } else {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(),
                    {"--dir", root, "--files", QString::number(o.files), "--runs", QString::number(o.runs),
                     "--real-window"});
        child.waitForFinished(-1);
        const QStringList fields = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed().split(' ');
        if (fields.size() == 6 && fields[0] == QLatin1String("real-window")) {
            real = fields[3].toDouble();
            realClear = fields[4].toDouble();
            realDelete = fields[5].toDouble();
            std::printf("import, real window, accessibility %s, events %s: %.3f s (%.2fx find); "
                        "Clear List %.3f s; Delete of one entry %.4f s\n",
                        fields[1] == QLatin1String("1") ? "on" : "OFF",
                        fields[2] == QLatin1String("1") ? "listened for" : "NOT listened for", real, real / f,
                        realClear, realDelete);
        } else {
            std::printf("real window: the child gave no figures\n");
        }
    }
    if (real >= 0)
        std::printf("ratio import/find: offscreen %.2f, real window with accessibility %.2f; Clear List %.3f s\n",
                    q / f, real / f, realClear);
    else
        std::printf("ratio import/find: offscreen %.2f\n", q / f);
    return 0;
}
