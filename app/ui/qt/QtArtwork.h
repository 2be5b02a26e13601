#pragma once
// The window's pictures, drawn rather than loaded: icon 128 (the application
// icon, 16 to 256 pixels) and icon 1007 (the product picture, 123 x 90).

#include <QIcon>
#include <QPixmap>

namespace r88app {

class QtArtwork {
public:
    static QIcon applicationIcon();
    static QPixmap applicationPixmap(int size);
    static QPixmap productPicture();
};

}  // namespace r88app
