// File names that are not UTF-8 keep their bytes from the listing to the
// player: decodeFileName and encodeFileName give every byte string back
// unchanged, and a dropped file's address keeps them too.
#include "platform/FileNames.h"

#include <QFile>
#include <QRandomGenerator>
#include <QUrl>
#include <QtTest>

class FileNamesTest : public QObject {
    Q_OBJECT

private slots:
    void utf8NamesReadAsTheSystemReadsThem()
    {
        for (const char *name : {"song.mp3", "Beyoncé – Halo.mp3", "日本語.flac", "emoji 🎵.ogg", "\xEF\xBF\xBD.mp3"}) {
            const QByteArray bytes(name);
            QCOMPARE(platform::decodeFileName(bytes), QFile::decodeName(bytes));
            QCOMPARE(platform::encodeFileName(platform::decodeFileName(bytes)), bytes);
        }
    }

    void anyBytesComeBackUnchanged()
    {
#ifdef Q_OS_WIN
        QSKIP("names are UTF-16 on Windows");
#endif
        // Every single byte, the usual ways of being invalid, and random strings.
        QList<QByteArray> names;
        for (int b = 1; b < 256; ++b)
            names << (QByteArray("a") + char(b) + "z");
        names << QByteArray("bad\xff.mp3") << QByteArray("\xc3") << QByteArray("\xc0\xaf") // overlong '/'
              << QByteArray("\xed\xa0\x80") // a UTF-16 surrogate written as UTF-8
              << QByteArray("\xf4\x90\x80\x80") // past U+10FFFF
              << QByteArray("\xe2\x82") << QByteArray("latin1 caf\xe9.mp3") << QByteArray("\xed\xb2\x80\xff");
        QRandomGenerator random(7);
        for (int i = 0; i < 2000; ++i) {
            QByteArray name(1 + int(random.bounded(24)), '\0');
            for (char &c : name)
                c = char(1 + random.bounded(255));
            names << name;
        }
        for (const QByteArray &bytes : std::as_const(names)) {
            const QString name = platform::decodeFileName(bytes);
            QCOMPARE(platform::encodeFileName(name), bytes);
        }
        // What is not UTF-8 shows as one character per byte, not as U+FFFD.
        const QString shown = platform::decodeFileName("bad\xff.mp3");
        QCOMPARE(shown.size(), 8);
        QVERIFY(!shown.contains(QChar(QChar::ReplacementCharacter)));
        QVERIFY(shown.startsWith(QStringLiteral("bad")) && shown.endsWith(QStringLiteral(".mp3")));
    }

    void droppedAddressKeepsTheBytes()
    {
        QCOMPARE(platform::localPathOfUrl(QUrl(QStringLiteral("file:///music/a%20b.mp3"))), QStringLiteral("/music/a b.mp3"));
        QCOMPARE(platform::localPathOfUrl(QUrl(QStringLiteral("https://example.org/a.mp3"))), QString());
#ifndef Q_OS_WIN
        const QString path = platform::localPathOfUrl(QUrl(QStringLiteral("file:///music/bad%FF.mp3")));
        QCOMPARE(platform::encodeFileName(path), QByteArray("/music/bad\xff.mp3"));
        QCOMPARE(platform::encodeFileName(platform::localPathOfUrl(QUrl::fromEncoded("file:///m/caf%C3%A9.mp3"))),
                 QByteArray("/m/caf\xc3\xa9.mp3"));
        // And back: an address made for a path names the same bytes.
        for (const QByteArray bytes : {QByteArray("/m/latin1-\xe9t\xe9 #1%.mp3"), QByteArray("/m/caf\xc3\xa9 ?.mp3")}) {
            const QUrl url = platform::urlOfLocalPath(platform::decodeFileName(bytes));
            QVERIFY(url.isLocalFile());
            QCOMPARE(platform::encodeFileName(platform::localPathOfUrl(url)), bytes);
        }
#endif
    }
};

QTEST_GUILESS_MAIN(FileNamesTest)
#include "tst_filenames.moc"
