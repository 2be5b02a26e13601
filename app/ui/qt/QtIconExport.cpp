/*
 * Writes the application icon into a hicolor-style tree: one PNG for each size that
 * QtArtwork::applicationIconSizes lists, then one SVG, creating each folder as needed. Every step
 * returns an empty QString on success or a message naming what failed. writeHicolorIcons stops at
 * the first failure, so the SVG is written only after every PNG has succeeded.
 */
#include "app/ui/qt/QtIconExport.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QPixmap>
#include <QSvgGenerator>

#include "app/ui/qt/QtArtwork.h"

namespace r88app {

namespace {

// The SVG's drawing size; it scales to any size, this only sets the units.
constexpr int kSvgSize = 256;

// Creates the parent folder of file along with any missing ancestors, and succeeds if the folder
// already exists.
QString makeFolderFor(const QString& file) {
    const QString folder = QFileInfo(file).path();
    return QDir().mkpath(folder) ? QString() : "cannot create " + folder;
}

}  // namespace

QString QtIconExport::writeHicolorIcons(const QString& root, const QString& name) {
    for (int size : QtArtwork::applicationIconSizes()) {
        if (QString error = writePng(root, name, size); !error.isEmpty()) return error;
    }
    return writeSvg(root, name);
}

QString QtIconExport::writePng(const QString& root, const QString& name, int size) {
    // %2 appears twice, so both sides take the size: root "/r", size 48 and name "app" give
    // /r/48x48/apps/app.png.
    const QString file = QString("%1/%2x%2/apps/%3.png").arg(root).arg(size).arg(name);
    if (QString error = makeFolderFor(file); !error.isEmpty()) return error;
    return QtArtwork::applicationPixmap(size).save(file, "PNG") ? QString() : "cannot write " + file;
}

QString QtIconExport::writeSvg(const QString& root, const QString& name) {
    const QString file = QString("%1/scalable/apps/%2.svg").arg(root, name);
    if (QString error = makeFolderFor(file); !error.isEmpty()) return error;
    // A stale file must not pass for a fresh one when the generator fails.
    QFile::remove(file);
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(kSvgSize, kSvgSize));
    svg.setViewBox(QRect(0, 0, kSvgSize, kSvgSize));
    svg.setTitle(name);
    QPainter painter;
    if (!painter.begin(&svg)) return "cannot write " + file;
    painter.setRenderHint(QPainter::Antialiasing);
    QtArtwork::paintApplicationIcon(painter, kSvgSize);
    painter.end();
    // painter.end() is not checked, so a non-empty file counts as success; the earlier remove
    // keeps an old file from passing this test.
    return QFileInfo(file).size() > 0 ? QString() : "cannot write " + file;
}

}  // namespace r88app
