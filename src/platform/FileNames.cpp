/*
 * Converts file-name bytes to QString and back without losing bytes, and converts local paths to
 * file URLs and back. Outside Windows, decodeFileName walks the bytes with validSequence: each
 * valid UTF-8 sequence becomes its character, and each other byte becomes one character in
 * U+DC80..U+DCFF. encodeFileName turns those characters back into their bytes. The URL functions
 * percent-encode and decode the raw bytes so that such names survive a round trip. On Windows, all
 * four are plain UTF-8 and QUrl conversions.
 */
#include "platform/FileNames.h"

#include <QUrl>

namespace platform {

#ifdef Q_OS_WIN

// Names are UTF-16 on Windows, and Qt hands them over as they are.
QString decodeFileName(const QByteArray &bytes) { return QString::fromUtf8(bytes); }
QByteArray encodeFileName(const QString &name) { return name.toUtf8(); }

QString localPathOfUrl(const QUrl &url) { return url.isLocalFile() ? url.toLocalFile() : QString(); }

QUrl urlOfLocalPath(const QString &path) { return QUrl::fromLocalFile(path); }

#else

namespace {

// Byte 0xE9 becomes U+DCE9. Bytes below 0x80 always decode as themselves, so only 0x80..0xFF are
// ever escaped.
constexpr char16_t kEscapeBase = 0xDC00; // + byte 0x80..0xFF

bool isEscape(char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; }

// Length of the valid UTF-8 sequence at p (end exclusive), 0 if there is none.
int validSequence(const unsigned char *p, const unsigned char *end, char32_t &code)
{
    const unsigned char b = p[0];
    int n = 0;
    char32_t c = 0, min = 0;
    if (b < 0x80) {
        code = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        // A lead byte of the form 110xxxxx carries 5 bits of the code point.
        n = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
        n = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
        n = 4, c = b & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    // A sequence cut off at the end of the name is not valid.
    if (end - p < n)
        return 0;
    for (int i = 1; i < n; ++i) {
        if ((p[i] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds 6 bits. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9; the overlong
        // C0 80 gives 0, which is below min and is refused.
        c = (c << 6) | (p[i] & 0x3F);
    }
    // Overlong forms, UTF-16 surrogates and values past U+10FFFF are not UTF-8.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
        return 0;
    code = c;
    return n;
}

} // namespace


QString decodeFileName(const QByteArray &bytes)
{
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const auto *end = p + bytes.size();
    QString name;
    name.reserve(bytes.size());
    while (p < end) {
        char32_t code = 0;
        const int n = validSequence(p, end, code);
        // Only the first byte is escaped, and decoding restarts at the next byte, so C3 41 gives
        // U+DCC3 and then "A".
        if (n == 0) {
            name += QChar(char16_t(kEscapeBase + *p));
            ++p;
        } else {
            if (code < 0x10000) {
                name += QChar(char16_t(code));
            } else {
                // A code point above U+FFFF takes two UTF-16 units.
                name += QChar(QChar::highSurrogate(code));
                name += QChar(QChar::lowSurrogate(code));
            }
            p += n;
        }
    }
    return name;
}

QByteArray encodeFileName(const QString &name)
{
    bool escaped = false;
    // A name with no escape characters is plain UTF-8.
    for (const QChar c : name)
        escaped = escaped || isEscape(c.unicode());
    if (!escaped)
        return name.toUtf8();
    QByteArray bytes;
    bytes.reserve(name.size() * 3);
    qsizetype start = 0;
    // Each run between escape characters is encoded as UTF-8, and each escape character becomes
    // its byte. i == size flushes the last run, so "a", U+DCE9, "b" gives 61 E9 62.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i == name.size() || isEscape(name.at(i).unicode())) {
            bytes += QStringView(name).mid(start, i - start).toUtf8();
            if (i < name.size())
                bytes += char(name.at(i).unicode() - kEscapeBase);
            start = i + 1;
        }
    }
    return bytes;
}

QString localPathOfUrl(const QUrl &url)
{
    if (!url.isLocalFile())
        return QString();
    // A URL with another host is left to QUrl's own conversion.
    if (!url.host().isEmpty() && url.host() != QLatin1String("localhost"))
        return url.toLocalFile();
    // The address carries the name's bytes percent-encoded; QUrl's own
    // decoding would replace those that are not UTF-8.
    const QByteArray path = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return decodeFileName(path);
}

QUrl urlOfLocalPath(const QString &path)
{
    const QByteArray bytes = encodeFileName(path);
    if (bytes.isValidUtf8())
        return QUrl::fromLocalFile(path);
    // Non-UTF-8 bytes make the address by hand; toPercentEncoding keeps "/" and unreserved
    // characters and percent-encodes every other byte.
    return QUrl::fromEncoded(QByteArrayLiteral("file://") + bytes.toPercentEncoding("/"), QUrl::StrictMode);
}

#endif

} // namespace platform
