#pragma once

#include "players/MixRender.h"

#include <QList>
#include <QString>
#include <optional>

namespace ui {
class CommandHost;
}

namespace playback {

// "Render to File…": the list as it would play, written to a WAV or FLAC
// file through the offline engine, with a progress dialog the user can
// cancel. Nothing is left behind but a complete file.
class RenderCommand {
public:
    explicit RenderCommand(ui::CommandHost &main);

    void renderToFile();

    // The entries as a start would play them: the loop option, each entry
    // after the delay of those before it.
    QList<players::RenderEntry> entries() const;
    // Until the last entry that plays once ends; a minute when all loop
    // (or no length can be told).
    double defaultSeconds(const QList<players::RenderEntry> &entries) const;

private:
    void run(players::MixRender &render, const QString &path, double seconds);

    ui::CommandHost &main_;
};

// "1:30", "90", "1:02:03" as seconds; nothing for a text that is none.
std::optional<double> parseLength(const QString &text);
QString lengthText(double seconds);

} // namespace playback
