/*
 * Renders the playlist's mix to a WAV or FLAC file. renderToFile() checks that the list is not
 * empty, builds the audible entries, and asks for a length whose default comes from
 * defaultSeconds() shown through lengthText(). It then asks for a path and checks the format's
 * length limit. The MixRender is given the fade-in and fade-out preferences. run() shows a
 * window-modal progress dialog that polls the render every 100 ms until it stops, then reports any
 * failure text.
 */
#include "playback/RenderCommand.h"

#include "platform/Dialogs.h"
#include "players/EntryLevel.h"
#include "settings/Conversions.h"
#include "settings/Preferences.h"
#include "ui/CommandHost.h"
#include "ui/Product.h"
#include "ui/Services.h"
#include "ui/Window.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace playback {

namespace {


// This length is offered when every entry loops or no entry's length is known.
constexpr double kAllLoopSeconds = 60;

} // namespace

std::optional<double> parseLength(const QString &text)
{
    // The text is split at colons into at most three parts, read as hours:minutes:seconds.
    const QStringList parts = text.trimmed().split(QLatin1Char(':'));
    if (parts.size() > 3)
        return std::nullopt;
    double seconds = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const std::optional<double> value = settings::parseNumber(parts.at(i));
        // Each part must be a non-negative number, and only a middle part is kept below 60. For
        // example, "1:75" is accepted as 135 seconds, but "1:75:00" is refused.
        if (!value || *value < 0 || (i > 0 && *value >= 60 && i + 1 < parts.size()))
            return std::nullopt;
        // Each part is folded in base 60: "1:30:15" gives 1, then 90, then 5415 seconds.
        seconds = seconds * 60 + *value;
    }
    // This refuses zero and NaN (which fails seconds > 0) as well as infinity.
    if (!(seconds > 0) || !std::isfinite(seconds))
        return std::nullopt;
    return seconds;
}

QString lengthText(double seconds)
{
    // The length is rounded up to whole seconds: 59.2 becomes 60 and shows as "1:00".
    const qint64 whole = qint64(std::ceil(seconds));
    const QString text = QStringLiteral("%1:%2").arg(whole / 60 % 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
    // From one hour up, the hours lead and the minutes are padded to two digits: 3725 seconds
    // gives "1:" + "02:05" = "1:02:05", while 125 seconds gives "2:05".
    return whole >= 3600 ? QStringLiteral("%1:").arg(whole / 3600) + text.rightJustified(5, QLatin1Char('0'))
                         : text;
}

RenderCommand::RenderCommand(ui::CommandHost &main, QAbstractItemModel &playlist)
    : main_(main), playlist_(playlist)
{
}

QList<players::RenderEntry> RenderCommand::entries() const
{
    QList<players::RenderEntry> entries;
    // The loop option applies to every entry alike.
    const bool loop = main_.loopOption() == 1;
    int delay = 0;
    try {
        // A delay that cannot be read counts as 0.
        delay = settings::prefs::delay().value();
    } catch (const platform::Failure &) {
        // A start reports a delay it cannot use and plays without one.
    }
    const bool anySolo = playlist_.data(QModelIndex(), players::kAnySoloRole).toBool();
    // Playlist positions are 1-based for playlistItem() and 0-based for the model index.
    for (int position = 1; position <= main_.playlistCount(); ++position) {
        const QModelIndex row = playlist_.index(position - 1, 0);
        const bool heard = !row.data(players::kMutedRole).toBool() &&
                           (!anySolo || row.data(players::kSoloRole).toBool());
        // Muted entries, and unsoloed entries while a solo is on, are left out of the mix
        // altogether.
        if (!heard)
            continue;
        const double gain = players::gainFor(row.data(players::kLevelRole).toDouble(), true);
        // The start time counts skipped entries as well. For example, with a 5-second delay the
        // third entry starts at 10 s even if the second is muted. A negative delay counts as 0.
        entries << players::RenderEntry{main_.playlistItem(position), loop, gain,
                                        double(std::max(delay, 0)) * (position - 1)};
    }
    return entries;
}

double RenderCommand::defaultSeconds(const QList<players::RenderEntry> &entries) const
{
    double end = 0;
    for (const players::RenderEntry &entry : entries) {
        if (entry.loop)
            continue;
        const double length = players::MixRender::mediaSeconds(entry.path);
        // Looping entries and entries of unknown length (0 or less) are skipped, so the default
        // length is when the last known file ends. Entries starting at 0 s lasting 90 s and at 5 s
        // lasting 100 s give 105 s.
        if (length > 0)
            end = std::max(end, entry.startSeconds + length);
    }
    return end > 0 ? end : kAllLoopSeconds;
}

// "Render to File…"
void RenderCommand::renderToFile()
{
    platform::Dialogs &dialogs = main_.services().dialogs;
    if (main_.playlistCount() == 0) {
        dialogs.messageBox(QCoreApplication::translate("playback::RenderCommand", "The list is empty: there is nothing to render."), platform::MessageStyle{platform::MessageButtons::Ok, platform::MessageIcon::Exclamation},
                           ui::kProductName);
        return;
    }
    // The entries are built once and used both for the default length and for the render.
    const QList<players::RenderEntry> list = entries();
    const QString typed = dialogs.inputBox(QCoreApplication::translate("playback::RenderCommand", "Length of the mix (minutes:seconds):"), ui::kProductName,
                                           lengthText(defaultSeconds(list)));
    // An empty answer is taken as giving up.
    if (typed.isEmpty())
        return;
    const std::optional<double> seconds = parseLength(typed);
    if (!seconds) {
        dialogs.messageBox(QCoreApplication::translate("playback::RenderCommand", "\"%1\" is not a length. Type minutes and seconds, such as 10:00.").arg(typed),
                           platform::MessageStyle{platform::MessageButtons::Ok, platform::MessageIcon::Exclamation}, ui::kProductName);
        return;
    }
    QString path = dialogs.chooseFile(&main_.window(), platform::Dialogs::FileChoice::Save, QCoreApplication::translate("playback::RenderCommand", "Render to File"),
                                      QCoreApplication::translate("playback::RenderCommand", "WAV Files") + QStringLiteral(" (*.wav)|*.wav|") + QCoreApplication::translate("playback::RenderCommand", "FLAC Files") +
                                          QStringLiteral(" (*.flac)|*.flac|"),
                                      QCoreApplication::translate("playback::RenderCommand", "Mix") + QStringLiteral(".wav"));
    if (path.isEmpty())
        return;
    // The extension chooses the format; any other name gets ".wav" appended, so "mix.mp3" becomes
    // "mix.mp3.wav".
    const bool flac = path.endsWith(QStringLiteral(".flac"), Qt::CaseInsensitive);
    if (!flac && !path.endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive))
        path += QStringLiteral(".wav");
    const players::RenderFormat format = flac ? players::RenderFormat::Flac : players::RenderFormat::Wav;
    // The limit depends on the format, so it can be checked only once the path is known.
    if (*seconds > players::MixRender::maxSeconds(format)) {
        dialogs.messageBox(QCoreApplication::translate("playback::RenderCommand", "A file of this kind holds at most %1 of sound.")
                               .arg(lengthText(players::MixRender::maxSeconds(format))),
                           platform::MessageStyle{platform::MessageButtons::Ok, platform::MessageIcon::Exclamation}, ui::kProductName);
        return;
    }
    players::MixRender render(list, *seconds, format, path, settings::prefs::fadeIn().value(),
                              settings::prefs::fadeOut().value());
    run(render, path, *seconds);
}

void RenderCommand::run(players::MixRender &render, const QString &path, double seconds)
{
    // The progress dialog lives on the stack; exec() runs a nested event loop that keeps the poll
    // timer firing.
    QProgressDialog progress(&main_.window());
    progress.setWindowTitle(QCoreApplication::translate("playback::RenderCommand", "Render to File"));
    progress.setAccessibleName(QCoreApplication::translate("playback::RenderCommand", "Rendering the mix"));
    progress.setWindowModality(Qt::WindowModal);
    // The range is 0 to 1000, so the bar moves in tenths of a percent.
    progress.setRange(0, 1000);
    progress.setMinimumDuration(0);
    // With auto reset and auto close off, the dialog ends only through accept() in the poll or a
    // close by the user.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    QElapsedTimer clock;
    clock.start();
    QTimer poll;
    poll.setInterval(100);
    QObject::connect(&poll, &QTimer::timeout, &progress, [&] {
        const double done = render.fraction();
        if (!render.running()) {
            progress.accept();
            return;
        }
        progress.setValue(int(done * 1000));
        QString text = QCoreApplication::translate("playback::RenderCommand", "Writing %1 of sound to %2: %3 %").arg(lengthText(seconds), path).arg(int(done * 100));
        if (done > 0.01) {
            // The time left is the elapsed time × (1 − done) / done: 20 s spent at 25 % gives 60 s
            // left. The guard keeps a tiny fraction from producing a huge estimate.
            const double left = clock.elapsed() / 1000.0 * (1 - done) / done;
            text += QLatin1Char('\n') + QCoreApplication::translate("playback::RenderCommand", "About %1 left").arg(lengthText(left));
        }
        progress.setLabelText(text);
    });
    // Cancel only asks the render to stop; the next poll sees that it is no longer running and
    // closes the dialog.
    QObject::connect(&progress, &QProgressDialog::canceled, &progress, [&] { render.cancel(); });
    progress.setLabelText(QCoreApplication::translate("playback::RenderCommand", "Writing %1 of sound to %2: %3 %").arg(lengthText(seconds), path).arg(0));
    poll.start();
    progress.exec();
    poll.stop();
    if (render.running()) { // closed while rendering: that is a cancel too
        render.cancel();
        // This waits on the GUI thread until the render stops.
        while (render.running()) // at most one block away
            QThread::msleep(2);
    }
    // A non-empty failure text is shown to the user as it is.
    const QString failure = render.failure();
    if (!failure.isEmpty())
        main_.services().dialogs.messageBox(failure, platform::MessageStyle{platform::MessageButtons::Ok, platform::MessageIcon::Exclamation}, ui::kProductName);
}

} // namespace playback
