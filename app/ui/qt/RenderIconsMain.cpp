// Build-time tool: writes the application icon as a hicolor icon tree.
//   r88vanta-render-icons <folder> <icon name>

#include <QGuiApplication>
#include <QStringList>
#include <cstdio>

#include "app/ui/qt/QtIconExport.h"

int main(int argc, char** argv) {
    // Runs inside the build: never reach for a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QStringList arguments = QGuiApplication::arguments();
    if (arguments.size() != 3) {
        std::fprintf(stderr, "usage: r88vanta-render-icons <folder> <icon name>\n");
        return 2;
    }
    const QString error = r88app::QtIconExport::writeHicolorIcons(arguments[1], arguments[2]);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "r88vanta-render-icons: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}
