#include "platform/QtDialogs.h"

#include <QTest>

using platform::openDialogAnswer;

namespace {
const QChar nul(0);
}

class DialogAnswerTest : public QObject {
    Q_OBJECT

private slots:
    void answerForms();
    void filtersIgnoreCase();
};

void DialogAnswerTest::answerForms()
{
    QCOMPARE(openDialogAnswer({}), QString());
    QVERIFY(openDialogAnswer({}).isEmpty());

    // One file: its full path as is.
    QCOMPARE(openDialogAnswer({"/music/one.mp3"}), QStringLiteral("/music/one.mp3"));
    QCOMPARE(openDialogAnswer({"/one.mp3"}), QStringLiteral("/one.mp3"));

    // Several: the folder, then the names in the dialog's order, NUL between.
    QCOMPARE(openDialogAnswer({"/music/b.mp3", "/music/a.mp3", "/music/c d.mp3"}),
             QStringLiteral("/music") + nul + "b.mp3" + nul + "a.mp3" + nul + "c d.mp3");

    // A root folder keeps its separator; no other folder has a closing one.
    QCOMPARE(openDialogAnswer({"/a.mp3", "/b.mp3"}), QStringLiteral("/") + nul + "a.mp3" + nul + "b.mp3");

    // Files from several folders are named from the folder holding them all,
    // so that folder, separator and name still give each file.
    QCOMPARE(openDialogAnswer({"/m/x/a.mp3", "/m/y/b.mp3", "/m/x/c.mp3"}),
             QStringLiteral("/m") + nul + "x/a.mp3" + nul + "y/b.mp3" + nul + "x/c.mp3");
    QCOMPARE(openDialogAnswer({"/m/a.mp3", "/n/b.mp3"}), QStringLiteral("/") + nul + "m/a.mp3" + nul + "n/b.mp3");
    // A folder name that merely begins like another is no parent of it.
    QCOMPARE(openDialogAnswer({"/m/ab/a.mp3", "/m/a/b.mp3"}),
             QStringLiteral("/m") + nul + "ab/a.mp3" + nul + "a/b.mp3");
}

void DialogAnswerTest::filtersIgnoreCase()
{
    const QStringList filters = platform::qtNameFilters(QStringLiteral("MP3 Files (*.mp3)|*.mp3|"));
    QCOMPARE(filters.size(), 1);
#ifdef Q_OS_WIN
    QCOMPARE(filters.first(), QStringLiteral("MP3 Files (*.mp3)"));
#else
    // Shown as "MP3 Files (*.mp3)"; matched by the hidden, caseless list.
    QCOMPARE(filters.first(), QStringLiteral("MP3 Files (*.mp3) (*.[mM][pP]3)"));
    QCOMPARE(platform::qtNameFilters(QStringLiteral("Audio|*.mp3;*.wav|All|*|Kept|[ab]x*.M4a|")),
             QStringList({"Audio (*.mp3 *.wav) (*.[mM][pP]3 *.[wW][aA][vV])", "All (*) (*)",
                          "Kept ([ab]x*.M4a) ([ab][xX]*.[mM]4[aA])"}));
#endif
}

QTEST_GUILESS_MAIN(DialogAnswerTest)
#include "tst_dialoganswer.moc"
