#pragma once

#include "ui/Services.h"

#include <QLineF>
#include <QWidget>

class QCheckBox;
class QLabel;

namespace startscreen {

// The start screen: the first picture of the "Splash" folder beside the
// program, shown for four seconds at start-up with "Hide this at next startup".
class Splash : public QWidget {
    Q_OBJECT
public:
    explicit Splash(ui::Services &services);
    ~Splash() override;

    // Shows the start screen and returns when it is hidden again, or at once
    // when it is not to be shown.
    void showWhileStarting();

    // Steps up to showing: true when there is something to show, with the
    // window laid out. Separate so that tests can look at the layout.
    bool prepare();

    // The first ordinary file of the picture folder ("" when there is none).
    QString picturePath() const;

    // Geometry in twips, as laid out by prepare().
    double widthTwips() const { return width_; }
    double heightTwips() const { return height_; }
    double hideBoxTopTwips() const { return hideBoxTop_; }
    // Line1..Line4 as X1, Y1, X2, Y2 in twips.
    QLineF line(int number) const { return lines_[number - 1]; }

    QCheckBox *hideBox() const { return hideBox_; }
    QLabel *image1() const { return image1_; }

    // Seconds the display lasts; 4 in a normal run.
    static double displaySeconds();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    ui::Services &services_;
    QLabel *image1_ = nullptr;
    QCheckBox *hideBox_ = nullptr;
    double width_ = 0, height_ = 0, pictureHeight_ = 0, hideBoxTop_ = 0;
    QLineF lines_[4];
};

} // namespace startscreen
