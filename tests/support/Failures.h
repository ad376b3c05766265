#pragma once

#include "platform/Failure.h"

#include <QString>
#include <functional>

namespace testenv {

// The description of the platform::Failure the call throws, "" when it
// returns (any other exception goes on to the test).
inline QString failureOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const platform::Failure &f) {
        return f.description();
    }
    return QString();
}

} // namespace testenv
