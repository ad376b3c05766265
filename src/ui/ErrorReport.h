#pragma once

#include "platform/Dialogs.h"
#include "platform/Failure.h"

#include <QSet>
#include <QString>
#include <exception>
#include <utility>

namespace ui {

inline const QString kSupportEmail = QStringLiteral("support@tavenrook.example");
// The title of the report, "Application Error" in English.
QString errorTitle();

// The text of the "Application Error" box, byte for byte (in English).
QString errorReportText(const QString &description, const QString &procedurePath, int line);

// The error trap of one run of a push-button command. The command's numbered
// statements run through it; a failing statement shows the report with its
// number and the command carries on with the next statement. Errors inside
// procedures that a statement calls are reported at that statement.
//
//   ErrorTrap trap(dialogs, "in Chorusdeck11/7/2013.Form1.PushButton8_Click ");
//   trap.run(100, [&] { playlist.clear(); });
class ErrorTrap {
public:
    ErrorTrap(platform::Dialogs &dialogs, QString procedurePath)
        : dialogs_(dialogs), path_(std::move(procedurePath)) {}

    // Runs one statement. True when it completed without error.
    template <typename F> bool run(int line, F &&statement)
    {
        line_ = line;
        try {
            statement();
            return true;
        } catch (const platform::Abandoned &) {
            throw;
        } catch (const platform::Failure &e) {
            report(e.description());
        } catch (const std::exception &e) {
            report(QString::fromLocal8Bit(e.what()));
        }
        return false;
    }

    // Runs a branch or loop test. A failing test selects the branch as if it
    // held (execution resumes with the next statement, which is inside it).
    template <typename F> bool test(int line, F &&condition)
    {
        bool result = true;
        run(line, [&] { result = condition(); });
        return result;
    }

    // Runs a statement that yields a value; on failure gives `fallback`.
    template <typename T, typename F> T value(int line, F &&expression, T fallback)
    {
        T result = fallback;
        run(line, [&] { result = expression(); });
        return result;
    }

    int line() const { return line_; }
    const QString &procedurePath() const { return path_; }

    // From here on the same failure of the same statement is reported only
    // the first time: a command that runs its statements once per playlist
    // entry would otherwise show one box per entry for one cause.
    void reportEachFailureOnce() { once_ = true; }

    // How many reports this trap has shown. A report is a modal box: the
    // user may take any time over it, with events handled meanwhile.
    int reportsShown() const { return shown_; }

private:
    void report(const QString &description);

    platform::Dialogs &dialogs_;
    QString path_;
    int line_ = 0;
    bool once_ = false;
    int shown_ = 0;
    QSet<QString> reported_; // line and description of each failure shown
};

// Procedure paths of the nine commands.
namespace proc {
inline const QString addFiles = QStringLiteral("in Chorusdeck11/7/2013.Form1.PushButton1_Click ");
inline const QString startOrStop = QStringLiteral("in Chorusdeck11/7/2013.Form1.PushButton2_Click ");
inline const QString importFolder = QStringLiteral("in Chorusdeck11/7/2013.Form1.PushButton3_Click ");
inline const QString openDelayDialog = QStringLiteral("in Chorusdeck11/7/2013.Form1.PushButton4_Click ");
inline const QString showHelp = QStringLiteral("in Chorusdeck11/7/2013.Form1.PushButton5_Click ");
inline const QString clearList = QStringLiteral("in Chorusdeck11/7/2013.Form1.PushButton8_Click ");
inline const QString addSamples = QStringLiteral("in Chorusdeck11/7/2013.Form1.PushButton9_Click ");
inline const QString acceptDelay = QStringLiteral("in Chorusdeck11/7/2013.Form2.PushButton1_Click ");
inline const QString cancelDelay = QStringLiteral("in Chorusdeck11/7/2013.Form2.PushButton2_Click ");
// The two check boxes that store a preference when clicked.
inline const QString loopOption = QStringLiteral("in Chorusdeck11/7/2013.Form1.Check1_Click ");
inline const QString hideStartScreen = QStringLiteral("in Chorusdeck11/7/2013.Splash.Check1_Click ");
} // namespace proc

} // namespace ui
