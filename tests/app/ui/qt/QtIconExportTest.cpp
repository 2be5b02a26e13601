// The desktop's icon files are the window's own icon: every PNG is the pixmap
// the window uses at that size, and the SVG draws the same picture.

#include <gtest/gtest.h>

#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>

#include "app/ui/qt/QtArtwork.h"
#include "app/ui/qt/QtIconExport.h"

namespace r88test {
namespace {

using r88app::QtArtwork;
using r88app::QtIconExport;

// The icon name inside every exported path.
const QString kName = "com.example.Icon";

class QtIconExportTest : public ::testing::Test {
protected:
    // One QGuiApplication serves the whole suite and is never deleted; pixmaps and the SVG
    // renderer need one to exist. argc and argv are static because the application keeps
    // references to them for its whole lifetime.
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_app_qt_icon_export";
        static char* argv[] = {name, nullptr};
        static QGuiApplication* app = new QGuiApplication(argc, argv);
        (void)app;
    }

    // The hicolor raster path; %2 is used twice. For example, size 48 gives
    // "<dir>/48x48/apps/com.example.Icon.png".
    QString png(int size) const { return QString("%1/%2x%2/apps/%3.png").arg(dir.path()).arg(size).arg(kName); }
    // The vector icon goes under scalable/apps with the same name.
    QString svg() const { return QString("%1/scalable/apps/%2.svg").arg(dir.path(), kName); }

    // Each test gets its own fresh temporary folder, which QTemporaryDir removes when the fixture
    // is destroyed.
    QTemporaryDir dir;
};

// Draws the SVG file onto a transparent size×size ARGB32 image, so it can be compared pixel by
// pixel with the raster icon.
QImage rendered(const QString& svgFile, int size) {
    QSvgRenderer renderer(svgFile);
    EXPECT_TRUE(renderer.isValid()) << svgFile.toStdString();
    QImage image(size, size, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    return image;
}

TEST_F(QtIconExportTest, EveryPngIsTheWindowsIconAtThatSize) {
    ASSERT_TRUE(dir.isValid());
    // An empty QString means the export succeeded; otherwise the string is the error message.
    ASSERT_EQ(QtIconExport::writeHicolorIcons(dir.path(), kName), QString());
    for (int size : QtArtwork::applicationIconSizes()) {
        QImage file(png(size));
        ASSERT_FALSE(file.isNull()) << png(size).toStdString();
        const QImage window = QtArtwork::applicationPixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
        // Both images are converted to ARGB32 before the exact comparison, so only a difference in
        // pixels fails the check, not a difference in format.
        EXPECT_EQ(file.convertToFormat(QImage::Format_ARGB32), window) << size;
    }
}

TEST_F(QtIconExportTest, SvgDrawsTheSamePicture) {
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(QtIconExport::writeHicolorIcons(dir.path(), kName), QString());
    constexpr int kSize = 256;
    const QImage vector = rendered(svg(), kSize);
    const QImage raster = QtArtwork::applicationPixmap(kSize).toImage().convertToFormat(QImage::Format_ARGB32);
    // Loosely: the shapes cover the same pixels and the colours agree; edges
    // may differ by the rasteriser's anti-aliasing.
    int covered = 0, coverageDiffers = 0;
    double colourDifference = 0;
    for (int y = 0; y < kSize; ++y) {
        for (int x = 0; x < kSize; ++x) {
            const QColor a = vector.pixelColor(x, y), b = raster.pixelColor(x, y);
            // Alpha above 128 counts as covered, so each half-transparent edge pixel falls on one
            // side or the other.
            const bool inA = a.alpha() > 128, inB = b.alpha() > 128;
            coverageDiffers += inA != inB;
            if (inA && inB) {
                ++covered;
                colourDifference += std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                    std::abs(a.blue() - b.blue());
            }
        }
    }
    // At 256 pixels a quarter is 16384 pixels; less coverage than that means the SVG drew almost
    // nothing.
    ASSERT_GT(covered, kSize * kSize / 4) << "the SVG draws (almost) nothing";
    // Under 1% of the 65536 pixels, about 655, may disagree on coverage.
    EXPECT_LT(coverageDiffers, kSize * kSize / 100);
    // The per-pixel difference is |dR|+|dG|+|dB| over the pixels both images cover, at most 765.
    // The mean must stay under 12.
    EXPECT_LT(colourDifference / covered, 12.0) << "mean RGB difference per pixel";
}

TEST_F(QtIconExportTest, UnwritableFolderIsNamedInTheError) {
    ASSERT_TRUE(dir.isValid());
    // A file where the icon tree's folder should be.
    const QString blocker = dir.path() + "/root";
    QFile file(blocker);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The blocker is an ordinary file, so no folder can be made at that path or under it. The
    // returned error must name that path.
    const QString error = QtIconExport::writeHicolorIcons(blocker, kName);
    EXPECT_TRUE(error.contains(blocker)) << error.toStdString();
}

}  // namespace
}  // namespace r88test
