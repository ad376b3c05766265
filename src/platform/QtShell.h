/*
 * Declares the Shell that opens folders and addresses through Qt.
 */
#pragma once

#include "platform/Shell.h"

namespace platform {

class QtShell : public Shell {
public:
    bool openFolder(const QString &path) override;
    bool openWebAddress(const QString &url) override;
};

} // namespace platform
