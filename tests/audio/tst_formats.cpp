// The table of playable formats, as FFmpeg, the dialogs and the desktop
// entry take it.
#include "audio/Formats.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <QRegularExpression>
#include <QtTest>

namespace {

QString text(std::string_view s) { return QString::fromLatin1(s.data(), qsizetype(s.size())); }

} // namespace

class FormatsTest : public QObject {
    Q_OBJECT

private slots:
    // A misspelt demuxer refuses its files without a word; one that opens
    // further files or addresses must never be let in.
    void everyDemuxerIsOneFFmpegHasAndOpensNothingElse()
    {
        const QStringList demuxers = QString::fromStdString(audio::allowedDemuxers()).split(QLatin1Char(','));
        QVERIFY(demuxers.contains(QStringLiteral("mp3")));
        QCOMPARE(QSet<QString>(demuxers.begin(), demuxers.end()).size(), demuxers.size());
        for (const QString &d : demuxers)
            QVERIFY2(av_find_input_format(d.toLatin1().constData()), qPrintable(d));
        for (const char *opener : {"hls", "dash", "concat", "sdp", "rtsp", "image2", "image2pipe", "lavfi", "tee",
                                   "ffmetadata", "mpjpeg", "webm_dash_manifest", "applehttp"})
            QVERIFY2(!demuxers.contains(QLatin1String(opener)), opener);
    }

    // The dialogs turn extensions into patterns and the desktop entry lists
    // media types between semicolons: a space, a dot or a capital breaks them.
    void extensionsAndMediaTypesAreWellFormed()
    {
        static const QRegularExpression extension(QStringLiteral("^[a-z0-9]+$"));
        static const QRegularExpression mediaType(QStringLiteral("^[a-z]+/[a-z0-9.+-]+$"));
        const auto extensions = audio::playableExtensions();
        const auto types = audio::playableMediaTypes();
        QCOMPARE(text(extensions.front()), QStringLiteral("mp3"));
        for (std::string_view e : extensions)
            QVERIFY2(extension.match(text(e)).hasMatch(), qPrintable(text(e)));
        for (std::string_view t : types)
            QVERIFY2(mediaType.match(text(t)).hasMatch(), qPrintable(text(t)));
        for (const char *offered : {"audio/mpeg", "audio/flac", "audio/ogg", "audio/wav"})
            QVERIFY2(std::find(types.begin(), types.end(), offered) != types.end(), offered);
    }
};

QTEST_MAIN(FormatsTest)
#include "tst_formats.moc"
