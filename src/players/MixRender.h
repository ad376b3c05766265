#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace players {

// One entry of the list as the mix plays it.
struct RenderEntry {
    QString path;
    bool loop = false;
    double gain = 0.5;         // on the signal; the engine's usual level
    double startSeconds = 0;   // after the mix begins
};

enum class RenderFormat { Wav, Flac };

// The mix rendered into a file on a thread of its own, through an engine of
// its own, faster than real time. The file appears only once complete.
class MixRender {
public:
    // fadeIn, fadeOut: as the players fade (seconds); a fade-out ends the mix
    // as a Stop at its end would.
    MixRender(QList<RenderEntry> entries, double seconds, RenderFormat format, const QString &path,
              double fadeIn = 0, double fadeOut = 0);
    ~MixRender(); // cancels a render still running and waits for it

    // How far it has come, 0..1; what the rendering thread left to say.
    double fraction() const;
    bool running() const;
    void cancel();
    // Once it no longer runs: "" when the file is written or the render was
    // cancelled, else why there is no file.
    QString failure() const;
    bool cancelled() const;

    // The rate the mix is rendered at: the engine's.
    static int sampleRate();
    // How long a file plays, in seconds, or -1 when it cannot be told.
    static double mediaSeconds(const QString &path);
    // Renders of more seconds than this cannot be written in the format.
    static double maxSeconds(RenderFormat format);

private:
    struct Job;
    std::unique_ptr<Job> job_;
};

} // namespace players
