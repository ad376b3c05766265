// The program itself, started as a user or the system starts it: without a
// graphical session it says so in one plain line; a request to end from the
// system (logout, kill, Ctrl+C in a terminal) ends it as closing its main
// window does, with exit code 0.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {

// Whether the process has put a handler of its own on the signal, as Linux
// tells in its status file; false where there is no such file.
bool catches(qint64 pid, int signalNumber)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (signalNumber - 1)) & 1;
    }
    return false;
}

} // namespace

class ProgramTest : public QObject {
    Q_OBJECT

    QProcessEnvironment base() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS"})
            env.remove(QString::fromLatin1(name));
        return env;
    }

private slots:
    void withoutAGraphicalSessionItSaysSoPlainly()
    {
        QProcess program;
        program.setProcessEnvironment(base());
        program.start(QStringLiteral(CHORUS_PROGRAM), {});
        QVERIFY(program.waitForFinished(20000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(program.readAllStandardError());
        QCOMPARE(said.count(QLatin1Char('\n')), 1);
        QVERIFY2(said.startsWith(QStringLiteral("Chorusdeck needs a graphical session")), qPrintable(said));
    }

    void endsWithCodeZeroOnARequestToEnd_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
        QTest::newRow("SIGHUP") << int(SIGHUP);
    }

    void endsWithCodeZeroOnARequestToEnd()
    {
        QFETCH(int, signalNumber);
        QTemporaryDir home;
        QVERIFY(QDir(home.path()).mkpath(QStringLiteral(".config")));
        QFile conf(home.filePath(QStringLiteral(".config/Tavenrook.conf")));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("[Chorusdeck]\nShowAgain=1\n"); // no start screen
        conf.close();
        QProcessEnvironment env = base();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
        env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("dummy"));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(QStringLiteral(CHORUS_PROGRAM), {});
        QVERIFY(program.waitForStarted());
        // Until the program takes the signal as a request (one that comes
        // before the main window is up waits for it). Without a status file
        // to tell, until the window is surely up.
        if (QFile::exists(QStringLiteral("/proc/self/status")))
            QTRY_VERIFY_WITH_TIMEOUT(catches(program.processId(), signalNumber), 20000);
        else
            QTest::qWait(3000);
        QCOMPARE(program.state(), QProcess::Running);
        ::kill(pid_t(program.processId()), signalNumber);
        QVERIFY2(program.waitForFinished(10000), "the program went on");
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);
    }
};

QTEST_GUILESS_MAIN(ProgramTest)
#include "tst_program.moc"
