#pragma once

#include "players/OutputDevices.h"

namespace audio {
class Output;
}

namespace players {

// The devices of the engine's output, with its news brought to the GUI thread.
class EngineOutputDevices final : public OutputDevices {
    Q_OBJECT
public:
    // The output must outlive this object.
    explicit EngineOutputDevices(audio::Output &output);
    ~EngineOutputDevices() override;

    QList<OutputDevice> devices() const override;
    bool choose(const QString &id) override;
    QString current() const override;

private:
    audio::Output &output_;
};

} // namespace players
