/*
 * Checks the application icon: that it offers exactly six square sizes from 16 to 256 pixels, and
 * that the 16, 32 and 48 pixel pixmaps match the drawn PNG resources pixel for pixel.
 */
#include "ui/Appearance.h"

#include <QImage>
#include <QPixmap>
#include <QTest>

// The window icon carries every drawn size, and each size is the drawn
// picture itself, not a larger one scaled down.
class AppIconTest : public QObject {
    Q_OBJECT
private slots:
    void everySizeIsThere()
    {
        const QIcon icon = ui::applicationIcon();
        QVERIFY(!icon.isNull());
        QList<QSize> sizes = icon.availableSizes();
        // Sorted by width so that the comparison does not depend on the order in which the icon
        // lists its sizes.
        std::sort(sizes.begin(), sizes.end(), [](QSize a, QSize b) { return a.width() < b.width(); });
        QCOMPARE(sizes, (QList<QSize>{{16, 16}, {32, 32}, {48, 48}, {64, 64}, {128, 128}, {256, 256}}));
    }

    void smallSizesAreTheDrawnOnes()
    {
        const QIcon icon = ui::applicationIcon();
        for (int size : {16, 32, 48}) {
            const QImage drawn(QStringLiteral(":/icons/chorusdeck-%1.png").arg(size));
            QCOMPARE(drawn.size(), QSize(size, size));
            // A device pixel ratio of 1.0 asks for the exact pixel size, so a picture scaled from
            // a larger size would differ from the drawn one.
            const QImage got = icon.pixmap(QSize(size, size), 1.0).toImage();
            // Both images are converted to one format, so only pixels are compared, not how each
            // was stored.
            QCOMPARE(got.convertToFormat(QImage::Format_ARGB32_Premultiplied),
                     drawn.convertToFormat(QImage::Format_ARGB32_Premultiplied));
        }
    }
};

QTEST_MAIN(AppIconTest)
#include "tst_appicon.moc"
