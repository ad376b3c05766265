#pragma once

#include "platform/Failure.h"
#include "settings/SettingsStore.h"

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>

namespace settings {

// One stored preference: its key, the text a read gives when nothing is
// stored, how a stored text becomes a value, and what a text that cannot be
// used reads as. Every caller reads the preference through it, so the default
// and the fallback are decided here once.
template <typename T> class SettingValue {
public:
    // Throws platform::Failure with a description fit for the error report
    // when the text gives no usable value.
    using Convert = T (*)(const QString &text);
    using Format = QString (*)(const T &value);

    SettingValue(QString key, QString defaultText, Convert convert, Format format,
                 std::optional<T> fallback = std::nullopt)
        : key_(std::move(key)), defaultText_(std::move(defaultText)), convert_(convert), format_(format),
          fallback_(std::move(fallback))
    {
    }

    const QString &key() const { return key_; }

    // The stored text as it is, or the default text when nothing is stored.
    QString text() const { return read(key_, defaultText_); }
    void setText(const QString &text) const { write(key_, text); }

    // The stored text as a value. A text that gives none reads as the
    // fallback; without a fallback the conversion's failure goes to the caller.
    T value() const
    {
        if (!fallback_)
            return convert_(text());
        try {
            return convert_(text());
        } catch (const platform::Failure &) {
            return *fallback_;
        }
    }
    void setValue(const T &value) const { setText(format_(value)); }

private:
    QString key_;
    QString defaultText_;
    Convert convert_;
    Format format_;
    std::optional<T> fallback_;
};

// The program's preferences (application "Tavenrook", section "Chorusdeck").
namespace prefs {

// "Check1": the loop option as the main window's check box holds it, 0
// unchecked, 1 checked, 2 grayed; stored as that number. Nothing stored, or a
// text that is not one of them: 0.
const SettingValue<int> &loopOption();

// "Text1": the delay after each start, stored exactly as typed in the delay
// dialog; "0" when nothing is stored. As a value it is whole seconds, halves
// to the even neighbour; a text that gives none ("Type mismatch", "Overflow"
// beyond 16 bits) fails, and the start command reports it.
const SettingValue<int> &delay();

// "ShowAgain": true hides the start screen at start-up; stored as "1" or "0".
// Any number other than 0 hides it; nothing stored, or not a number: shown.
const SettingValue<bool> &hideStartScreen();

// "LastFolder": the folder the file and folder dialogs open in, the one the
// user last took files or a folder from; "" when nothing is stored (the
// dialogs then open in the music folder).
const SettingValue<QString> &lastFolder();

// "Volume": the program's one volume over every file, 0 to 1 on the
// signal (MPRIS's Volume, the desktop mixer's stream volume); 1 when nothing
// usable is stored.
const SettingValue<double> &volume();

// "FadeIn", "FadeOut": seconds over which each file fades in at its start
// and out at a stop, 0 to 60; 0 (none) when nothing usable is stored.
const SettingValue<double> &fadeIn();
const SettingValue<double> &fadeOut();
constexpr double kMaxFadeSeconds = 60.0;

// "RecentLists": the list files the user opened or saved last, the latest
// first, at most kRecentLists. Stored one a line, each name's bytes
// percent-encoded where they are not plain (so a name that is not UTF-8
// comes back whole); nothing stored: none.
constexpr int kRecentLists = 5;
const SettingValue<QStringList> &recentLists();
// The recent lists with path put first (a second mention dropped, the
// oldest past kRecentLists too).
QStringList withRecentList(QStringList lists, const QString &path);

// "OutputDevice": the sound device the user chose, by the sound server's
// name for it, with the name the desktop showed (for telling the user when
// it is gone); stored as the two on two lines. Nothing stored: none, the
// system's default.
struct OutputChoice {
    QString id;
    QString description;
};
const SettingValue<OutputChoice> &outputDevice();

} // namespace prefs

} // namespace settings
