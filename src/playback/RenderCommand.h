#pragma once

#include "players/MixRender.h"

#include <QList>
#include <QString>
#include <optional>

class QAbstractItemModel;

namespace ui {
class CommandHost;
}

namespace playback {

// "Render to File…": the list as it would play, written to a WAV or FLAC
// file through the offline engine, with a progress dialog the user can
// cancel. Nothing is left behind but a complete file.
class RenderCommand {
public:
    // playlist: the list's model, for each entry's level, mute and solo.
    RenderCommand(ui::CommandHost &main, QAbstractItemModel &playlist);

    void renderToFile();

    // The entries as a start would play them: the loop option, each entry
    // after the delay of those before it, at its level; those that would not
    // be heard (muted, or another entry is solo) are left out.
    QList<players::RenderEntry> entries() const;
    // Until the last entry that plays once ends; a minute when all loop
    // (or no length can be told).
    double defaultSeconds(const QList<players::RenderEntry> &entries) const;

private:
    void run(players::MixRender &render, const QString &path, double seconds);

    ui::CommandHost &main_;
    QAbstractItemModel &playlist_;
};

// "1:30", "90", "1:02:03" as seconds; nothing for a text that is none.
std::optional<double> parseLength(const QString &text);
QString lengthText(double seconds);

} // namespace playback
