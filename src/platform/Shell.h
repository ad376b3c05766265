#pragma once

#include <QString>

namespace platform {

// The desktop shell: opening a folder in the file manager and a web address
// in the browser. Both return false when nothing could open it; callers go on.
class Shell {
public:
    virtual ~Shell() = default;
    virtual bool openFolder(const QString &path) = 0;
    virtual bool openWebAddress(const QString &url) = 0;
};

} // namespace platform
