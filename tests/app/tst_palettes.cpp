// Captions stay readable whatever the system's palette: the windows paint
// some surfaces themselves (white as designed, or the button face), and the
// text on them must go with that surface, not with the palette's window.
// Measured on the rendered windows: the caption's text against its surface,
// at least 4.5:1, under a light and under a dark palette.
#include "app/MainWindow.h"
#include "playback/DelayDialog.h"
#include "playback/StartStop.h"
#include "settings/SettingsStore.h"
#include "startscreen/Splash.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"
#include "ui/Colors.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHash>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTemporaryDir>
#include <QTreeView>
#include <QTest>

namespace {

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x2a, 0x2a, 0x2a), text(0xee, 0xee, 0xee);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(0x15, 0x53, 0x9e)); // Adwaita dark's selection
    p.setColor(QPalette::HighlightedText, Qt::black);
    p.setColor(QPalette::ToolTipBase, window);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Light, window.lighter(150));
    p.setColor(QPalette::Midlight, window.lighter(120));
    p.setColor(QPalette::Mid, window.darker(120));
    p.setColor(QPalette::Dark, window.darker(150));
    p.setColor(QPalette::Shadow, Qt::black);
    return p;
}

// How often each colour is drawn in an area of a control, as the window shows it.
QHash<QRgb, int> coloursIn(QWidget *window, QWidget *control, QRect area)
{
    const QImage image = window->grab().toImage();
    area.moveTopLeft(control->mapTo(window, area.topLeft()));
    QHash<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            ++counts[image.pixel(x, y)];
    return counts;
}

QRgb mostOf(const QHash<QRgb, int> &counts)
{
    QRgb most = 0;
    int n = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > n) {
            n = it.value();
            most = it.key();
        }
    }
    return most;
}

// The colour most of an area is drawn in.
QColor mostOf(QWidget *window, QWidget *control, QRect area) { return QColor(mostOf(coloursIn(window, control, area))); }

// The contrast of a caption as drawn: its surface is the colour most of the
// area has, its text the pixel that stands out most from it.
double drawnContrast(QWidget *window, QWidget *control, QRect area)
{
    const QHash<QRgb, int> counts = coloursIn(window, control, area);
    const QColor surface(mostOf(counts));
    double best = 1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        best = std::max(best, ui::contrastRatio(QColor(it.key()), surface));
    return best;
}

QRect titleOf(QGroupBox *frame)
{
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.subControls = QStyle::SC_GroupBoxLabel;
    option.lineWidth = 1;
    return frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
}

QRect indicatorOf(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
}

QRect captionOf(QCheckBox *box)
{
    QStyleOptionButton option;
    option.initFrom(box);
    option.text = box->text();
    return box->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, box);
}

// Sets the light or dark palette for one test, and puts the one before back
// however the test ends, so that a failed check does not colour the next.
class PaletteForTest {
public:
    explicit PaletteForTest(bool dark) : saved_(QApplication::palette())
    {
        QApplication::setPalette(dark ? darkPalette() : QApplication::style()->standardPalette());
    }
    ~PaletteForTest() { QApplication::setPalette(saved_); }

private:
    QPalette saved_;
};

} // namespace

class PalettesTest : public QObject {
    Q_OBJECT

    testenv::IsolatedSettings settings_;
    QTemporaryDir programFolder_;

private slots:
    void initTestCase()
    {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        testenv::writeFile(programFolder_.filePath(QStringLiteral("Splash/picture.png")), testenv::pngOfSize(300, 200));
    }

    void captionsReadOnTheirSurfaces_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light palette") << false;
        QTest::newRow("dark palette") << true;
    }

    void captionsReadOnTheirSurfaces()
    {
        QFETCH(bool, dark);
        const PaletteForTest palette(dark);

        fakes::Platform fake;
        auto services = fake.services(programFolder_.path());
        app::MainWindow form(services);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTest::mouseClick(form.button(app::Command::DelayDialog), Qt::LeftButton);
        playback::DelayDialog *dialog = form.startStop().delayDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        startscreen::Splash &splash = form.splash();
        QVERIFY(splash.prepare());

        struct Caption {
            const char *what;
            QWidget *window, *control;
            QRect area;
        };
        const QList<Caption> captions{
            {"Loop Option", &form, form.loopGroup(), titleOf(form.loopGroup())},
            {"Loop (Play files continuously)", &form, form.loopBox(), captionOf(form.loopBox())},
            {"Delay In Seconds", dialog, dialog->delayGroup(), titleOf(dialog->delayGroup())},
            {"Hide this at next startup", &splash, splash.hideBox(), captionOf(splash.hideBox())},
            {"OK", dialog, dialog->okButton(), dialog->okButton()->rect().adjusted(4, 4, -4, -4)},
        };
        for (const Caption &c : captions) {
            const double contrast = drawnContrast(c.window, c.control, c.area);
            QVERIFY2(contrast >= 4.5, qPrintable(QStringLiteral("%1: %2:1").arg(QLatin1String(c.what)).arg(contrast)));
        }
        // An empty box reads as empty on its surface, and a tick stands out.
        for (auto [window, box] : {std::pair<QWidget *, QCheckBox *>{&form, form.loopBox()}, {&splash, splash.hideBox()}}) {
            const bool was = box->isChecked();
            box->setChecked(false);
            const QRect inside = indicatorOf(box).adjusted(3, 3, -3, -3);
            const QColor surface = mostOf(window, box, captionOf(box));
            const double empty = ui::contrastRatio(mostOf(window, box, inside), surface);
            QVERIFY2(empty < 1.5, qPrintable(QStringLiteral("empty box against its surface: %1:1").arg(empty)));
            box->setChecked(true);
            const double tick = drawnContrast(window, box, inside);
            QVERIFY2(tick >= 3, qPrintable(QStringLiteral("tick: %1:1").arg(tick)));
            box->setChecked(was);
        }
        dialog->close();
    }

    // The list's header is one colour across, past its one section too; and
    // a button with the keyboard focus shows it against its face at 3:1 or
    // more, so that a keyboard user sees where the focus is.
    void headerAndFocusRingOnTheirSurfaces_data() { captionsReadOnTheirSurfaces_data(); }
    void headerAndFocusRingOnTheirSurfaces()
    {
        QFETCH(bool, dark);
        const PaletteForTest palette(dark);
        fakes::Platform fake;
        auto services = fake.services(programFolder_.path());
        app::MainWindow form(services);
        form.startUp();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));

        QHeaderView *header = form.playlistView()->header();
        const int sectionEnd = header->sectionSize(0);
        QVERIFY(sectionEnd < header->width() - 10);
        const QColor section = mostOf(&form, header, QRect(sectionEnd / 2, 2, sectionEnd / 4, header->height() - 4));
        const QColor beyond = mostOf(&form, header, QRect(sectionEnd + 4, 2, header->width() - sectionEnd - 8,
                                                          header->height() - 4));
        QVERIFY2(ui::contrastRatio(section, beyond) < 1.1,
                 qPrintable(QStringLiteral("header %1, past its section %2").arg(section.name(), beyond.name())));

        for (app::Command c : {app::Command::StartOrStop, app::Command::Help}) {
            QPushButton *button = form.button(c);
            form.activateWindow();
            QWidget *before = button->previousInFocusChain();
            before->setFocus();
            QApplication::processEvents();
            const QImage plain = button->grab().toImage();
            // As a keyboard user gets there: the ring shows after a Tab.
            QTest::keyClick(before, Qt::Key_Tab);
            QTRY_VERIFY(button->hasFocus());
            const QImage focused = button->grab().toImage();
            const QColor face = mostOf(button, button, button->rect().adjusted(4, 4, -4, -4));
            double ring = 1;
            for (int y = 0; y < plain.height(); ++y)
                for (int x = 0; x < plain.width(); ++x)
                    if (plain.pixel(x, y) != focused.pixel(x, y))
                        ring = std::max(ring, ui::contrastRatio(QColor(focused.pixel(x, y)), face));
            qInfo("%s: focus ring %.2f:1", qPrintable(button->text()), ring);
            QVERIFY2(ring >= 3, qPrintable(QStringLiteral("%1: focus ring %2:1 on %3")
                                               .arg(button->text()).arg(ring).arg(face.name())));
        }
    }
};

QTEST_MAIN(PalettesTest)
#include "tst_palettes.moc"
