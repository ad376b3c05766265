#pragma once

#include "platform/EventLoop.h"

namespace platform {

class QtEventLoop : public EventLoop {
public:
    double now() override;
    void yield() override;
    void sleepUntil(double deadline) override;
    bool closing() const override { return closing_; }
    void beginClosing() override { closing_ = true; }

private:
    bool closing_ = false;
};

} // namespace platform
