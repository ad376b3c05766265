#include "startscreen/Splash.h"

#include "platform/EventLoop.h"
#include "platform/Failure.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "settings/Preferences.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"
#include "ui/ErrorReport.h"
#include "ui/Twips.h"

#include <QCheckBox>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPixmap>

namespace startscreen {

using ui::pixelsToTwips;
using ui::twipsToPixels;

namespace {
constexpr double kCheck1Left = 120;
constexpr double kCheck1Width = 4215;
constexpr double kCheck1Height = 375;
constexpr double kLineLength = 10000;
} // namespace

Splash::Splash(ui::Services &services)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), services_(services)
{
    setObjectName(QStringLiteral("Splash"));
    ui::setBackColor(this, ui::kWhite);

    image1_ = new QLabel(this);
    image1_->setObjectName(QStringLiteral("Image1"));
    image1_->setAccessibleName(tr("Chorusdeck start screen"));
    image1_->setScaledContents(false);
    image1_->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    hideBox_ = new QCheckBox(tr("Hide this at next startup"), this);
    hideBox_->setObjectName(QStringLiteral("Check1"));
    hideBox_->setFont(ui::arialBold(9));
    ui::setBackColor(hideBox_, ui::kWhite);
    hideBox_->setGeometry(twipsToPixels(kCheck1Left), 0, twipsToPixels(kCheck1Width), twipsToPixels(kCheck1Height));
    hideBox_->raise();

    // A store that cannot be written is reported, and the start goes on.
    connect(hideBox_, &QCheckBox::toggled, this, [this](bool on) {
        ui::ErrorTrap trap(services_.dialogs, ui::proc::hideStartScreen);
        try {
            trap.run(100, [&] { settings::prefs::hideStartScreen().setValue(on); });
        } catch (const platform::Abandoned &) {
            // The program is closing while the report shows.
        }
    });
}

Splash::~Splash() = default;

double Splash::displaySeconds() { return 4.0; }

QString Splash::picturePath() const
{
    const QString folder = services_.programFolder + platform::sep() + QStringLiteral("Splash") + platform::sep();
    return folder + platform::firstListed(folder + QStringLiteral("*.*"), platform::Listed::VisibleFiles);
}

bool Splash::prepare()
{
    if (settings::prefs::hideStartScreen().value())
        return false;

    const QString path = picturePath();
    if (!ui::fileExists(path))
        return false;

    setWindowTitle(QStringLiteral("Chorusdeck"));
    // A file that is not a picture means no start screen, not the end of the program.
    QImageReader reader(path);
    const QImage picture = reader.read();
    if (picture.isNull())
        return false;

    image1_->move(0, 0);
    image1_->setPixmap(QPixmap::fromImage(picture));
    image1_->resize(picture.size());
    const double w = pixelsToTwips(picture.width());
    const double h = pixelsToTwips(picture.height());

    pictureHeight_ = h + 300;
    width_ = w;
    height_ = pictureHeight_;
    hideBoxTop_ = pictureHeight_ - kCheck1Height - 20;

    lines_[0] = QLineF(0, 0, 0, kLineLength);
    lines_[1] = QLineF(0, 0, kLineLength, 0);
    lines_[2] = QLineF(w - 10, 0, w - 10, kLineLength);
    lines_[3] = QLineF(0, pictureHeight_ - 10, kLineLength, pictureHeight_ - 10);

    setFixedSize(twipsToPixels(width_), twipsToPixels(height_));
    hideBox_->move(twipsToPixels(kCheck1Left), twipsToPixels(hideBoxTop_));
    hideBox_->raise();
    return true;
}

void Splash::showWhileStarting()
{
    if (!prepare())
        return;
    show();
    ui::centreOnScreen(this);
    raise();
    // A start screen is not activated when it shows; this one has a check
    // box that a keyboard user must be able to tick with Space.
    activateWindow();
    hideBox_->setFocus(Qt::OtherFocusReason);
    services_.loop.sleepUntil(services_.loop.now() + displaySeconds());
    hide();
}

void Splash::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    // The lines lie under the picture and show only where it does not cover them.
    QPainter painter(this);
    painter.setPen(QPen(palette().color(QPalette::WindowText), 1));
    for (const QLineF &l : lines_)
        painter.drawLine(QLineF(l.x1() / ui::kTwipsPerPixel, l.y1() / ui::kTwipsPerPixel,
                                l.x2() / ui::kTwipsPerPixel, l.y2() / ui::kTwipsPerPixel));
}

} // namespace startscreen
