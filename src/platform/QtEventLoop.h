/*
 * Declares the Qt event loop: monotonic time, a throttled yield, deadline sleeps, and a one-way
 * closing flag that makes waits throw Abandoned.
 */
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
    static constexpr double kYieldInterval = 0.004; // seconds
    bool closing_ = false;
    double lastYield_ = -1.0;
};

} // namespace platform
