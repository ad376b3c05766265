/*
 * Tests of the appearance helpers and how the main window uses them. They cover file checks, the
 * skin file in the program folder (at `x/o.cjs`), dialog colours, reading a cursor file and using
 * it as the button pointer, and centring on the screen. Each window is built over fresh fakes and
 * a temporary program folder, so what is written into that folder before `startUp` decides what
 * the window finds.
 */
#include "app/MainWindow.h"
#include "support/Fakes.h"
#include "support/TestEnvironment.h"
#include "ui/Appearance.h"
#include "ui/Colors.h"
#include "ui/CursorFile.h"

#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

namespace {

// A 32 x 32 cursor file with a 32-bit image, bottom-up rows and an AND mask.
QByteArray cursorFile(int hotX, int hotY)
{
    const int w = 32, h = 32;
    // A 40-byte image header, 32·32·4 = 4096 bytes of pixels, then an AND mask of 4 bytes per row,
    // 128 bytes in all: 4264 bytes.
    QByteArray image(40 + w * h * 4 + (w / 8) * h, '\0');
    auto put32 = [&](QByteArray &b, int at, quint32 v) { qToLittleEndian<quint32>(v, b.data() + at); };
    auto put16 = [&](QByteArray &b, int at, quint16 v) { qToLittleEndian<quint16>(v, b.data() + at); };
    put32(image, 0, 40);
    put32(image, 4, w);
    // The height is doubled as in the ICO/CUR format, where it spans both the colour image and the
    // mask.
    put32(image, 8, h * 2);
    put16(image, 12, 1);
    put16(image, 14, 32);
    // Top row (stored last) opaque red, everything else transparent.
    for (int x = 0; x < w; ++x) {
        // Rows are stored bottom-up, so row h - 1 in storage is the top row on screen. Bytes run
        // blue, green, red, alpha: offset 2 is red and 3 is alpha.
        const int p = 40 + ((h - 1) * w + x) * 4;
        image[p + 2] = char(0xFF);
        image[p + 3] = char(0xFF);
    }
    // A 6-byte file header and one 16-byte directory entry. The image therefore starts at offset
    // 22, the value written as its offset.
    QByteArray file(6 + 16, '\0');
    put16(file, 2, 2);
    put16(file, 4, 1);
    file[6] = char(w);
    file[7] = char(h);
    // In a cursor file, these two 16-bit fields of the entry carry the hotspot, which the reader
    // is expected to return.
    put16(file, 10, hotX);
    put16(file, 12, hotY);
    put32(file, 14, image.size());
    put32(file, 18, 22);
    return file + image;
}

} // namespace

class AppearanceTest : public QObject {
    Q_OBJECT
    testenv::IsolatedSettings settings_;

private slots:
    void fileExistsOnlyForFiles()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath("a.txt");
        testenv::writeFile(file);
        QVERIFY(ui::fileExists(file));
        // An empty path, a folder, a missing file and a file path with a trailing slash must all
        // count as absent.
        QVERIFY(!ui::fileExists(""));
        QVERIFY(!ui::fileExists(dir.path() + "/"));
        QVERIFY(!ui::fileExists(dir.filePath("missing.txt")));
        QVERIFY(!ui::fileExists(file + "/"));
    }

    void skinFileTurnsTheMainWindowButtonFace()
    {
        QTemporaryDir folder;
        fakes::Platform fake;
        auto services = fake.services(folder.path());
        {
            app::MainWindow plain(services);
            plain.startUp();
            QCOMPARE(ui::backColor(&plain), ui::kWhite);
            QCOMPARE(ui::backColor(plain.loopGroup()), ui::kWhite);
            QCOMPARE(ui::backColor(plain.loopBox()), ui::kWhite);
            QVERIFY(!plain.skin().loaded());
        }
        testenv::writeFile(folder.filePath("x/o.cjs"), "QPushButton { color: rgb(1, 2, 3); }");
        app::MainWindow skinned(services);
        skinned.startUp();
        QCOMPARE(ui::backColor(&skinned), ui::kButtonFace);
        QCOMPARE(ui::backColor(skinned.loopGroup()), ui::kButtonFace);
        QCOMPARE(ui::backColor(skinned.loopBox()), ui::kButtonFace);
        QVERIFY(skinned.skin().loaded());
        // Only the lowest bit of the option mask is checked.
        QCOMPARE(skinned.skin().applyOptions() & 1, 1);
        QCOMPARE(skinned.styleSheet(), QString("QPushButton { color: rgb(1, 2, 3); }"));
        // Push buttons and the list keep their own colours.
        QVERIFY(!skinned.button(app::Command::AddFiles)->property("backColor").isValid());
    }

    void hiddenSkinFileOrFolderDoesNotCount()
    {
        QTemporaryDir folder;
        // A folder at the skin file's path must leave the window unskinned, as `fileExists`
        // rejects folders.
        QDir(folder.path()).mkpath("x/o.cjs"); // a folder of that name
        fakes::Platform fake;
        auto services = fake.services(folder.path());
        app::MainWindow form(services);
        form.startUp();
        QCOMPARE(ui::backColor(&form), ui::kWhite);
    }

    void dialogColorsReachFramesCheckBoxesAndLabelsOnly()
    {
        QWidget dialog;
        auto *frame = new QGroupBox("Delay In Seconds", &dialog);
        auto *inFrame = new QLineEdit(frame);
        auto *label = new QLabel("x", &dialog);
        auto *check = new QCheckBox("c", &dialog);
        auto *button = new QPushButton("OK", &dialog);
        // Only the dialog, the group box, the label and the check box take the face colour. The
        // push button and the line edit nested in the frame keep no colour property.
        ui::applyDialogColors(&dialog);
        QCOMPARE(ui::backColor(&dialog), ui::kButtonFace);
        QCOMPARE(ui::backColor(frame), ui::kButtonFace);
        QCOMPARE(ui::backColor(label), ui::kButtonFace);
        QCOMPARE(ui::backColor(check), ui::kButtonFace);
        QVERIFY(!button->property("backColor").isValid());
        QVERIFY(!inFrame->property("backColor").isValid());
    }

    void handPointerComesFromTheCursorFileWithItsHotspot()
    {
        QTemporaryDir folder;
        testenv::writeFile(folder.filePath("HAND-M.CUR"), cursorFile(9, 1));
        const auto c = ui::readCursorFile(folder.filePath("HAND-M.CUR"));
        QVERIFY(c.has_value());
        QCOMPARE(c->hotX, 9);
        QCOMPARE(c->hotY, 1);
        QCOMPARE(c->image.size(), QSize(32, 32));
        // Row 0 is the top on screen. It is red and opaque only if the stored bottom-up rows were
        // turned over, while row 31 stays transparent.
        QCOMPARE(qAlpha(c->image.pixel(5, 0)), 255); // bottom-up rows turned the right way
        QCOMPARE(qRed(c->image.pixel(5, 0)), 255);
        QCOMPARE(qAlpha(c->image.pixel(5, 31)), 0);

        fakes::Platform fake;
        auto services = fake.services(folder.path());
        app::MainWindow form(services);
        form.startUp();
        QVERIFY(form.hasMouseIcon());
        // The hand pointer read from `HAND-M.CUR` in the program folder must reach a button, with
        // the hotspot from the file.
        form.pointerMovedOver(form.button(app::Command::AddFiles));
        QCOMPARE(form.effectiveCursor().hotSpot(), QPoint(9, 1));

        // Not a cursor, or cut short: no pointer image, no crash.
        testenv::writeFile(folder.filePath("bad.cur"), cursorFile(1, 1).left(60));
        QVERIFY(!ui::readCursorFile(folder.filePath("bad.cur")));
        testenv::writeFile(folder.filePath("text.cur"), "hello");
        QVERIFY(!ui::readCursorFile(folder.filePath("text.cur")));
    }

    void shippedCursorFileIsReadable()
    {
        // Looks for the file beside the test binary's folder, in a sibling `bin` folder, and skips
        // when the tests run outside that layout.
        const QString shipped = QCoreApplication::applicationDirPath() + "/../bin/HAND-M.CUR";
        if (!QFileInfo::exists(shipped))
            QSKIP("program folder not laid out");
        const auto c = ui::readCursorFile(shipped);
        QVERIFY(c.has_value());
        QCOMPARE(c->hotX, 9);
        QCOMPARE(c->hotY, 1);
    }

    void windowLargerThanTheScreenIsCentredOffScreen()
    {
        QWidget small;
        small.resize(100, 50);
        ui::centreOnScreen(&small);
        const QRect screen = small.screen()->geometry();
        // With a 1920-pixel-wide screen and a 100-pixel frame, x is 910.
        QCOMPARE(small.x(), (screen.width() - small.frameGeometry().width()) / 2);
        QWidget big;
        big.resize(screen.width() + 200, screen.height() + 100);
        ui::centreOnScreen(&big);
        // A window larger than the screen keeps the centring arithmetic, so it starts above and
        // left of the screen instead of being clamped.
        QVERIFY(big.x() < 0);
        QVERIFY(big.y() < 0);
    }
};

QTEST_MAIN(AppearanceTest)
#include "tst_appearance.moc"
