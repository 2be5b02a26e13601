#pragma once
// The window's pictures, drawn rather than loaded: icon 128 (the application
// icon, 16 to 256 pixels) and icon 1007 (the product picture, 123 x 90).

#include <QIcon>
#include <QList>
#include <QPixmap>

class QPainter;

namespace r88app {

class QtArtwork {
public:
    static QIcon applicationIcon();
    static QPixmap applicationPixmap(int size);
    // The square sizes the application icon is rendered at, smallest first.
    static QList<int> applicationIconSizes();
    // Draws the application icon into the square (0, 0, size, size) of any
    // paint device: pixmaps for the window, SVG for the installed icon.
    static void paintApplicationIcon(QPainter& painter, qreal size);
    static QPixmap productPicture();
};

}  // namespace r88app
