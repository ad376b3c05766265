/*
 * Keeps the description as a QString and also as the std::string that what() returns.
 */
#include "platform/Failure.h"

namespace platform {

Failure::Failure(const QString &description)
    : std::runtime_error(description.toStdString()), description_(description)
{
}

} // namespace platform
