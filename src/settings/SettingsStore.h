#pragma once

#include <QString>

namespace settings {

constexpr auto kApplication = "Tavenrook";
constexpr auto kSection = "Chorusdeck";

// The per-user store of text values, addressed by application, section and key.
// Reading never creates anything; writing creates what is missing and is on
// disk before the call returns. A write that cannot be saved (no room, no
// permission, the file's path taken by a folder) throws platform::Failure
// and leaves the stored file as it was.
QString readSetting(const QString &application, const QString &section, const QString &key,
                    const QString &defaultText);
void saveSetting(const QString &application, const QString &section, const QString &key,
                 const QString &text);

// The program's preferences, under its own application and section.
QString read(const QString &key, const QString &defaultText);
void write(const QString &key, const QString &text);

namespace key {
inline const QString Check1 = QStringLiteral("Check1");
inline const QString Text1 = QStringLiteral("Text1");
inline const QString ShowAgain = QStringLiteral("ShowAgain");
// Where the file and folder dialogs open: the folder last taken from.
inline const QString LastFolder = QStringLiteral("LastFolder");
inline const QString Volume = QStringLiteral("Volume");
inline const QString FadeIn = QStringLiteral("FadeIn");
inline const QString FadeOut = QStringLiteral("FadeOut");
// The list files opened or saved last, the latest first.
inline const QString RecentLists = QStringLiteral("RecentLists");
inline const QString OutputDevice = QStringLiteral("OutputDevice");
} // namespace key

} // namespace settings
