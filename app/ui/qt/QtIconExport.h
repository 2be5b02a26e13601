#pragma once
// The window's application icon written out as files for the desktop: a PNG
// per size and an SVG, both painted by QtArtwork, so the installed icons and
// the window's own icon cannot drift apart.

#include <QString>

namespace r88app {

class QtIconExport {
public:
    // Writes <root>/<N>x<N>/apps/<name>.png for every icon size and
    // <root>/scalable/apps/<name>.svg (the layout of the hicolor theme).
    // Returns an empty string on success, otherwise what failed.
    static QString writeHicolorIcons(const QString& root, const QString& name);

private:
    static QString writePng(const QString& root, const QString& name, int size);
    static QString writeSvg(const QString& root, const QString& name);
};

}  // namespace r88app
