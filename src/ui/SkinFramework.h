#pragma once

#include <QString>

class QWidget;

namespace ui {

// The skin component: a Qt style sheet read from the skin file and applied
// to a window. Load, option flags and apply map onto the component's own
// operations; the flags are kept for a skin that wants to read them.
class SkinFramework {
public:
    void loadSkin(const QString &path, const QString &ini);
    int applyOptions() const { return applyOptions_; }
    void setApplyOptions(int flags) { applyOptions_ = flags; }
    void setApplyMenus(bool on) { applyMenus_ = on; }
    void setApplyDialogs(bool on) { applyDialogs_ = on; }
    void applyWindow(QWidget *window);

    bool loaded() const { return loaded_; }
    QString styleSheet() const { return styleSheet_; }

private:
    QString styleSheet_;
    bool loaded_ = false;
    int applyOptions_ = 0;
    bool applyMenus_ = false;
    bool applyDialogs_ = false;
};

} // namespace ui
