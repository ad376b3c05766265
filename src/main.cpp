#include "app/DesktopSession.h"
#include "app/MainWindow.h"
#include "app/Program.h"
#include "app/Translations.h"
#include "platform/Exhaustion.h"
#include "platform/Failure.h"
#include "platform/FileNames.h"
#include "platform/Paths.h"
#include "platform/QtDialogs.h"
#include "platform/QtEventLoop.h"
#include "platform/QtShell.h"
#include "platform/TerminationSignals.h"
#include "players/EnginePlayerArray.h"
#include "players/PlayableFormats.h"
#include "players/PlayerArray.h"
#include "settings/Preferences.h"

#include <QApplication>
#include <QMessageBox>
#include <QTime>
#include <cstdio>
#include <cstring>
#include <new>
#include <random>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace {

#ifdef Q_OS_WIN
// A window program has no console of its own: --help, --version and the
// command line's complaints go to the console it was started from, if any,
// unless they are sent somewhere already.
void useParentConsole()
{
    const auto missing = [](DWORD which) {
        const HANDLE h = GetStdHandle(which);
        return h == nullptr || h == INVALID_HANDLE_VALUE;
    };
    const bool out = missing(STD_OUTPUT_HANDLE);
    const bool err = missing(STD_ERROR_HANDLE);
    if ((!out && !err) || !AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (out)
        std::freopen("CONOUT$", "w", stdout);
    if (err)
        std::freopen("CONOUT$", "w", stderr);
}
#endif

// Without an X display or a Wayland compositor Qt can only abort with a
// message about platform plugins; say plainly what is missing instead.
bool noGraphicalSession(int argc, char *argv[])
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return false;
    }
    return qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return false;
#endif
}

// The command line as the program was given it, the toolkit's own options
// taken out. Outside Windows a file's name is bytes, and a name that is not
// valid in the user's encoding must still name its file.
QStringList commandLine(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    Q_UNUSED(argc);
    Q_UNUSED(argv);
    return QApplication::arguments();
#else
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << platform::decodeFileName(QByteArray(argv[i]));
    return arguments;
#endif
}

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_WIN
    useParentConsole();
#endif
    platform::TerminationSignals::catchEarly();
    if (const auto done = app::answerQuestions(argc, argv))
        return *done;
    if (noGraphicalSession(argc, argv)) {
        QCoreApplication core(argc, argv);
        app::loadTranslations(core);
        std::fputs(qPrintable(QCoreApplication::translate(
                       "main", "Chorusdeck needs a graphical session: neither DISPLAY nor WAYLAND_DISPLAY is set.\n")),
                   stderr);
        return 1;
    }

    QApplication application(argc, argv);
    app::loadTranslations(application);
    platform::endOnExhaustion(QStringLiteral("chorusdeck: ") +
                              QCoreApplication::translate("main", "out of memory: the program ends."));
    platform::startToolkitThreads();
    app::setUpApplication();
    QGuiApplication::setDesktopFileName(QStringLiteral(CHORUS_DESKTOP_ID));
    // Logout, kill and Ctrl+C end the program as closing its main window
    // does; one that comes before the window exists ends the start-up.
    platform::TerminationSignals termination;
    const auto endRequested = [] { return platform::TerminationSignals::pending(); };

    // A second launch hands its files to the program already running.
    // (QApplication has taken its own options out of argv.)
    app::DesktopSession desktop;
    if (const auto done = desktop.claim(commandLine(argc, argv), endRequested))
        return *done;
    if (endRequested())
        return 0;

    // Where the dialogs open next is kept when it can be; a store that cannot
    // take it must not cost the user the files just picked.
    platform::QtDialogs dialogs({[] { return settings::prefs::lastFolder().text(); },
                                 [](const QString &folder) {
                                     try {
                                         settings::prefs::lastFolder().setText(folder);
                                     } catch (const platform::Failure &) {
                                     }
                                 }});
    platform::QtShell shell;
    platform::QtEventLoop loop;
    dialogs.abandonWhen([&loop] { return loop.closing(); });
    dialogs.offerPlayable(players::playableExtensions());
    std::unique_ptr<players::PlayerArray> players = players::createEnginePlayerArray();

    // The home-page draw is seeded from the time of day.
    std::mt19937 generator(static_cast<unsigned>(QTime::currentTime().msecsSinceStartOfDay()));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    ui::Services services{dialogs, shell, loop, *players, platform::executableFolder(),
                           [&] { return uniform(generator); }};

    int result = 0;
    try {
        app::MainWindow form(services);
        QObject::connect(&termination, &platform::TerminationSignals::received, &form, [&form] { form.endProgram(); });
        desktop.attach(form);
        if (endRequested())
            form.endProgram(); // came while the sound output was opened
        else
            form.startUp();
        // A close, a signal or the media keys' Quit may come at any moment of
        // the start-up: while the start screen shows, or while the command
        // line's folders are read after the window shows. The event loop is
        // not entered then, or the program would go on without a window.
        if (!loop.closing()) {
            form.show();
            desktop.started();
        }
        if (!loop.closing())
            result = QApplication::exec();
    } catch (const platform::Abandoned &) {
        result = 0;
    } catch (const std::bad_alloc &) {
        // A message box would need the memory there is not.
        platform::endExhausted();
    } catch (const std::exception &e) {
        // Nothing outside the commands traps errors: say what went wrong and end.
        QMessageBox::critical(nullptr, ui::kProductName,
                              QCoreApplication::translate("main", "Run-time error:\n") +
                                  QString::fromLocal8Bit(e.what()));
        result = 1;
    }
    players->shutdown();
    return result;
}
