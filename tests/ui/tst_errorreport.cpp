/*
 * Tests of ErrorTrap, which runs numbered statements of a command and turns each `Failure` into an
 * error box while the command goes on. They check the exact report text, skipping past failing
 * statements, failing conditions and fallback values, failures that arise in callees, the program
 * closing, and a box that fails itself. The fake dialogs record every box and can run a hook while
 * one is shown.
 */
#include "support/Fakes.h"
#include "ui/ErrorReport.h"

#include <QTest>

using ui::ErrorTrap;
using platform::Failure;

namespace {
const QString kPath = QStringLiteral("in Chorusdeck11/7/2013.Form1.PushButton2_Click ");

// A callee without a trap of its own: its failure belongs to the calling statement.
void scanWithoutTrap(QStringList &done)
{
    done << "scan started";
    throw Failure("Path not found");
}
} // namespace

class ErrorReportTest : public QObject {
    Q_OBJECT

private slots:
    void reportTextIsExactByteForByte()
    {
        const QString text = ui::errorReportText("Overflow", kPath, 126);
        QCOMPARE(text, QString("Overflow\r\nin Chorusdeck11/7/2013.Form1.PushButton2_Click at line 126\r\r"
                               "Please email screenshot of this message to support@tavenrook.example"));
        // An empty description still starts with the line break.
        QVERIFY(ui::errorReportText("", kPath, 100).startsWith("\r\nin Chorusdeck11/7/2013."));
    }

    void failingStatementsAreReportedAndTheCommandGoesOn()
    {
        fakes::Dialogs dialogs;
        QStringList done;
        ErrorTrap trap(dialogs, kPath);
        trap.run(100, [&] { throw Failure("first"); });
        trap.run(102, [&] { done << "102"; });
        trap.run(104, [&] { throw Failure("second"); });
        trap.run(106, [&] { done << "106"; });

        QCOMPARE(done, QStringList({"102", "106"}));
        QCOMPARE(dialogs.messages.size(), size_t(2));
        QVERIFY(dialogs.messages[0].text.startsWith("first\r\n" + kPath + "at line 100\r\r"));
        QVERIFY(dialogs.messages[1].text.startsWith("second\r\n" + kPath + "at line 104\r\r"));
        QCOMPARE(dialogs.messages[0].title, QString("Application Error"));
        QVERIFY(dialogs.messages[0].style == (platform::MessageStyle{platform::MessageButtons::Ok, platform::MessageIcon::Exclamation}));
    }

    void failingTestEntersItsBranchAndCalleesReportAtTheCall()
    {
        fakes::Dialogs dialogs;
        ErrorTrap trap(dialogs, kPath);
        QStringList done;
        // A condition that fails reports the failure and then counts as true, so its branch is
        // entered.
        if (trap.test(100, [&]() -> bool { throw Failure("Index out of bounds"); }))
            done << "branch taken";
        trap.run(116, [&] {
            scanWithoutTrap(done);
            // The callee's throw abandons the rest of this statement. It is reported under the
            // calling statement's line, 116.
            done << "rest of the callee"; // abandoned
        });
        trap.run(118, [&] { done << "after the call"; });
        QCOMPARE(done, QStringList({"branch taken", "scan started", "after the call"}));
        QCOMPARE(dialogs.messages.size(), size_t(2));
        QVERIFY(dialogs.messages[1].text.contains("at line 116\r\r"));
        // A failing value statement answers the given fallback, here 7.
        QCOMPARE(trap.value<int>(120, []() -> int { throw Failure("x"); }, 7), 7);
    }

    void closingTheProgramIsNeverReported()
    {
        fakes::Dialogs dialogs;
        ErrorTrap trap(dialogs, kPath);
        // `Abandoned` passes through the trap uncaught and shows no box.
        QVERIFY_THROWS_EXCEPTION(platform::Abandoned, trap.run(126, [] { throw platform::Abandoned(); }));
        QVERIFY(dialogs.messages.empty());
    }

    void failureWhileShowingTheReportIsNotReportedAgain()
    {
        fakes::Dialogs dialogs;
        int shown = 0;
        // The hook throws while the box is open. The trap must swallow this rather than report it
        // again, so one box is shown and statement 102 still runs.
        dialogs.onMessage = [&](const fakes::MessageBoxCall &) {
            ++shown;
            throw std::runtime_error("box failed");
        };
        ErrorTrap trap(dialogs, kPath);
        QStringList done;
        trap.run(100, [] { throw Failure("a"); });
        trap.run(102, [&] { done << "102"; });
        QCOMPARE(shown, 1);
        QCOMPARE(done, QStringList({"102"}));
    }
};

QTEST_GUILESS_MAIN(ErrorReportTest)
#include "tst_errorreport.moc"
