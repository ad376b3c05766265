// "Render to File…" through the main window: the list goes into the file as
// a start would play it, the user's length is taken as typed, and a render
// cancelled from its progress dialog leaves no file.
#include "../audio/TestMedia.h"
#include "playback/RenderCommand.h"
#include "players/EntryLevel.h"
#include "players/MixRender.h"
#include "Rig.h"

#include <QApplication>
#include <QFile>
#include <QProgressDialog>
#include <QTimer>
#include <QtTest>

class RenderCommandTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;

    // Joins a file name onto the temporary directory, which lives as long as the test object, so
    // the files written in initTestCase stay available to every test.
    QString at(const char *name) const { return dir_.path() + QLatin1Char('/') + QLatin1String(name); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // one.wav lasts one second and half.wav half a second, both 44100 Hz stereo; the 2.5 s
        // default later depends on these lengths.
        testmedia::writeWav(at("one.wav"), 44100, 2, testmedia::sine(44100, 2, 330, 0.5, 44100));
        testmedia::writeWav(at("half.wav"), 44100, 2, testmedia::sine(44100, 2, 660, 0.5, 22050));
    }

    void lengthsAreReadAsTyped()
    {
        // Two fields are minutes and seconds, 1*60+30 = 90; three fields add hours, so 1:02:03 is
        // 3600+120+3 = 3723.
        QCOMPARE(playback::parseLength(QStringLiteral("1:30")), std::optional<double>(90));
        QCOMPARE(playback::parseLength(QStringLiteral(" 45 ")), std::optional<double>(45));
        QCOMPARE(playback::parseLength(QStringLiteral("1:02:03")), std::optional<double>(3723));
        // Empty text, zero, a negative number, a word, a 75-minute field, four fields and "inf"
        // must each give no value.
        for (const char *bad : {"", "0", "-5", "ten", "1:75:00", "1:2:3:4", "inf"})
            QVERIFY2(!playback::parseLength(QString::fromLatin1(bad)), bad);
    }

    void theListPlaysAsAStartWouldPlayIt()
    {
        Rig rig;
        // missing.mp3 does not exist, yet it still becomes an entry.
        rig.list().appendMany({at("one.wav"), at("half.wav"), at("missing.mp3")});
        rig.setDelay(QStringLiteral("2"));
        playback::RenderCommand command(*rig.form, rig.list());
        QList<players::RenderEntry> entries = command.entries();
        QCOMPARE(entries.size(), 3);
        // With a delay of 2 seconds, the third entry starts at 2*2 = 4 seconds.
        QCOMPARE(entries.at(2).startSeconds, 4.0);
        QVERIFY(!entries.at(0).loop);
        // Until the last file that plays once has ended.
        QCOMPARE(command.defaultSeconds(entries), 2.5);

        // half.wav starts at 2 and lasts 0.5, giving 2.5 above, and the missing file adds nothing;
        // once the loop option is set, the default becomes 60 seconds.
        rig.form->setLoopOption(1);
        entries = command.entries();
        QVERIFY(entries.at(1).loop);
        QCOMPARE(command.defaultSeconds(entries), 60.0);
    }

    void eachEntryPlaysAtItsLevelAndOnlyWhatIsHeard()
    {
        Rig rig;
        rig.list().appendMany({at("one.wav"), at("half.wav"), at("missing.mp3")});
        rig.setDelay(QStringLiteral("1"));
        // A level of -6 dB on the first row must come out as a gain of about a quarter, between
        // 0.24 and 0.26.
        rig.list().setData(rig.list().index(0), -6.0, players::kLevelRole);
        rig.list().setData(rig.list().index(1), true, players::kMutedRole);
        playback::RenderCommand command(*rig.form, rig.list());
        QList<players::RenderEntry> entries = command.entries();
        // The muted half.wav is dropped, which leaves two of the three rows.
        QCOMPARE(entries.size(), 2);
        QCOMPARE(entries.at(0).gain, double(players::gainFor(-6.0, true)));
        QVERIFY(entries.at(0).gain < 0.26 && entries.at(0).gain > 0.24);
        QCOMPARE(entries.at(1).path, at("missing.mp3"));
        QCOMPARE(entries.at(1).startSeconds, 2.0); // the muted entry keeps its place in time

        // Soloing the third row leaves only that row, so the unmuted first row drops out too.
        rig.list().setData(rig.list().index(2), true, players::kSoloRole);
        entries = command.entries();
        QCOMPARE(entries.size(), 1);
        QCOMPARE(entries.at(0).path, at("missing.mp3"));
    }

    void theMixIsWrittenWhereTheUserSaid()
    {
        Rig rig;
        rig.list().appendMany({at("one.wav"), at("half.wav")});
        // Queued answers to the length prompt and the save prompt, which renderToFile uses in that
        // order.
        rig.dialogs().inputAnswers.push_back(QStringLiteral("0:03"));
        rig.dialogs().fileAnswers.push_back(at("mix")); // no extension typed: a WAV file
        playback::RenderCommand(*rig.form, rig.list()).renderToFile();
        QVERIFY2(rig.dialogs().messages.empty(), qPrintable(rig.dialogs().messageTexts().join('\n')));
        // Both files start at 0, so the default offered ends with the one-second file.
        QCOMPARE(rig.dialogs().inputDefaults.back(), QStringLiteral("0:01"));
        QFile file(at("mix.wav"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // 3 s × 44100 frames × 8 bytes per frame gives 1,058,400 bytes, plus the 58 bytes of the
        // header.
        QCOMPARE(file.size(), 3 * 44100 * 8 + 58); // float stereo and the header
    }

    void cancellingLeavesNoFile()
    {
        Rig rig;
        rig.list().append(at("one.wav"));
        rig.form->setLoopOption(1);
        rig.dialogs().inputAnswers.push_back(QStringLiteral("600:00")); // ten hours: never reached
        rig.dialogs().fileAnswers.push_back(at("cancelled.flac"));
        bool seen = false;
        QTimer press;
        // On each tick, finds a visible progress dialog, records whether its label shows a
        // percentage, and cancels the dialog.
        QObject::connect(&press, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (auto *progress = qobject_cast<QProgressDialog *>(w); progress && progress->isVisible()) {
                    seen = progress->labelText().contains(QStringLiteral("%"));
                    progress->cancel();
                }
            }
        });
        // Started before renderToFile, since that call returns only after the render ends; the
        // timeout fires during the event processing done while the render runs.
        press.start(300);
        playback::RenderCommand(*rig.form, rig.list()).renderToFile();
        QVERIFY(seen);
        QVERIFY(rig.dialogs().messages.empty());
        // Neither the .flac file nor any partial file whose name begins with "cancelled" may
        // remain.
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("cancelled*")}, QDir::Files), QStringList());
    }

    void aLengthThatIsNoneIsSaid()
    {
        Rig rig;
        rig.list().append(at("one.wav"));
        rig.dialogs().inputAnswers.push_back(QStringLiteral("soon"));
        playback::RenderCommand(*rig.form, rig.list()).renderToFile();
        // A length that cannot be read is reported with the typed text in quotes, and the save
        // prompt is never shown.
        QVERIFY(rig.dialogs().messageTexts().join('\n').contains(QStringLiteral("\"soon\"")));
        QVERIFY(rig.dialogs().fileChoices.empty());
    }
};

QTEST_MAIN(RenderCommandTest)
#include "tst_rendercommand.moc"
