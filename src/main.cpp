#include "app/DesktopSession.h"
#include "app/Form1.h"
#include "platform/Failure.h"
#include "platform/Paths.h"
#include "platform/QtDialogs.h"
#include "platform/QtEventLoop.h"
#include "platform/QtShell.h"
#include "players/EnginePlayerArray.h"
#include "players/PlayerArray.h"
#include "settings/Preferences.h"
#include "ui/Appearance.h"

#include <QApplication>
#include <QMessageBox>
#include <QTime>
#include <random>

int main(int argc, char *argv[])
{
    if (const auto done = app::answerQuestions(argc, argv))
        return *done;
    QApplication application(argc, argv);
    QApplication::setApplicationName(ui::kProductName);
    QApplication::setApplicationDisplayName(ui::kProductName);
    QApplication::setWindowIcon(ui::applicationIcon());
    QGuiApplication::setDesktopFileName(QStringLiteral(CHORUS_DESKTOP_ID));

    // A second launch hands its files to the program already running.
    app::DesktopSession desktop;
    if (const auto done = desktop.claim(QApplication::arguments()))
        return *done;

    platform::QtDialogs dialogs({[] { return settings::prefs::lastFolder().text(); },
                                 [](const QString &folder) { settings::prefs::lastFolder().setText(folder); }});
    platform::QtShell shell;
    platform::QtEventLoop loop;
    std::unique_ptr<players::PlayerArray> players = players::createEnginePlayerArray(loop);

    // The home-page draw is seeded from the time of day.
    std::mt19937 generator(static_cast<unsigned>(QTime::currentTime().msecsSinceStartOfDay()));
    std::uniform_real_distribution<double> uniform(0.0, 1.0);

    ui::Services services{dialogs, shell, loop, *players, platform::executableFolder(),
                           [&] { return uniform(generator); }};

    int result = 0;
    try {
        app::Form1 form(services);
        desktop.attach(form);
        form.Form_Load();
        if (loop.closing())
            return 0;
        form.show();
        desktop.started();
        result = QApplication::exec();
    } catch (const platform::Abandoned &) {
        result = 0;
    } catch (const std::exception &e) {
        // Nothing outside the commands traps errors: say what went wrong and end.
        QMessageBox::critical(nullptr, ui::kProductName,
                              QStringLiteral("Run-time error:\n") + QString::fromLocal8Bit(e.what()));
        result = 1;
    }
    players->shutdown();
    return result;
}
