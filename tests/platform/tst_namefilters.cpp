/*
 * Checks that platform::qtNameFilters turns a bar-separated list of label and pattern pairs into
 * one Qt filter per pair; the trailing bar adds no empty filter.
 */
#include "platform/QtDialogs.h"

#include <QTest>

class NameFiltersTest : public QObject {
    Q_OBJECT

private slots:
    void filtersIgnoreCase();
};

void NameFiltersTest::filtersIgnoreCase()
{
    const QStringList filters = platform::qtNameFilters(QStringLiteral("MP3 Files (*.mp3)|*.mp3|"));
    QCOMPARE(filters.size(), 1);
#ifdef Q_OS_WIN
    QCOMPARE(filters.first(), QStringLiteral("MP3 Files (*.mp3)"));
#else
    // Shown as "MP3 Files (*.mp3)"; matched by the hidden, caseless list.
    QCOMPARE(filters.first(), QStringLiteral("MP3 Files (*.mp3) (*.[mM][pP]3)"));
    // Each letter becomes a bracket of its two cases and digits stay as they are; an existing
    // bracket such as [ab] is kept, and "*" passes through unchanged.
    QCOMPARE(platform::qtNameFilters(QStringLiteral("Audio|*.mp3;*.wav|All|*|Kept|[ab]x*.M4a|")),
             QStringList({"Audio (*.mp3 *.wav) (*.[mM][pP]3 *.[wW][aA][vV])", "All (*) (*)",
                          "Kept ([ab]x*.M4a) ([ab][xX]*.[mM]4[aA])"}));
#endif
}

QTEST_GUILESS_MAIN(NameFiltersTest)
#include "tst_namefilters.moc"
