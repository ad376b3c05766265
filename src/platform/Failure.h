#pragma once

#include <QString>
#include <stdexcept>

namespace platform {

// A failed platform operation. Commands catch it in their error trap and show
// its description in the error report; elsewhere it ends the operation.
class Failure : public std::runtime_error {
public:
    explicit Failure(const QString &description);
    QString description() const { return description_; }

private:
    QString description_;
};

// Thrown when the program is closing while a command is still waiting or
// scanning. Error traps let it through unreported; it unwinds the command.
class Abandoned : public std::exception {
public:
    const char *what() const noexcept override { return "abandoned"; }
};

} // namespace platform
