#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

namespace testenv {

// Points the per-user settings store at a fresh temporary folder for the
// life of the object, so tests never touch the real user's settings.
class IsolatedSettings {
public:
    IsolatedSettings();
    QString folder() const { return dir_.path(); }
    // Forgets every stored value (a fresh user account).
    void wipe();

private:
    QTemporaryDir dir_;
};

// Creates the file (and its folders) with the given content.
void writeFile(const QString &path, const QByteArray &content = QByteArray("x"));

// A small valid PNG of the given size in pixels.
QByteArray pngOfSize(int width, int height);

} // namespace testenv
