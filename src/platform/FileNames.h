#pragma once

#include <QByteArray>
#include <QString>

class QUrl;

namespace platform {

// A file name's bytes as text, and back, without loss. Outside Windows a
// name is any string of bytes; the ones that are not UTF-8 become the
// characters U+DC80..U+DCFF (one per byte), which encodeFileName turns back
// into those bytes, so such a file can still be opened, listed and played.
// Names that are valid UTF-8 read exactly as QFile::decodeName reads them.
// On Windows names are UTF-16 already and these are plain UTF-8 conversions.
QString decodeFileName(const QByteArray &bytes);
QByteArray encodeFileName(const QString &name);

// The local path of a dropped file's address ("file:///..."), its bytes
// kept as encodeFileName gives them back; "" when it is not a local file.
QString localPathOfUrl(const QUrl &url);
// The address of a local path, its bytes percent-encoded as they are, so
// that localPathOfUrl gives the same path back.
QUrl urlOfLocalPath(const QString &path);

} // namespace platform
