/*
 * Paints the application's artwork with QPainter. A mouse seen from above, with its button split,
 * wheel and back strip, is drawn into any bounds; the icon adds an arrow badge, and the product
 * picture shows the mouse tilted over a shadow with a label. Icons are drawn as vectors at each
 * size rather than scaled from one bitmap. Every stroke width comes from the size, with a floor of
 * one pixel.
 */
#include "app/ui/qt/QtArtwork.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include "app/DialogTemplate.h"

namespace r88app {

namespace {

const QColor kBody(0x24, 0x27, 0x2e);
const QColor kBodyLight(0x4a, 0x50, 0x5c);
const QColor kAccent(0xe0, 0x3a, 0x3e);
const QColor kBadge(0x1c, 0x6e, 0xd4);

// A mouse seen from above, filling bounds (taller than wide).
QPainterPath mouseOutline(const QRectF& bounds) {
    // Four cubic segments run clockwise from the top centre through the right side, the bottom
    // centre and the left side back to the top; all control points are fractions of bounds, so the
    // shape scales with it.
    const qreal w = bounds.width();
    const qreal h = bounds.height();
    const qreal x = bounds.left();
    const qreal y = bounds.top();
    QPainterPath path;
    path.moveTo(x + w * 0.5, y);
    path.cubicTo(x + w * 0.98, y, x + w, y + h * 0.35, x + w * 0.97, y + h * 0.62);
    path.cubicTo(x + w * 0.94, y + h * 0.92, x + w * 0.75, y + h, x + w * 0.5, y + h);
    path.cubicTo(x + w * 0.25, y + h, x + w * 0.06, y + h * 0.92, x + w * 0.03, y + h * 0.62);
    path.cubicTo(x, y + h * 0.35, x + w * 0.02, y, x + w * 0.5, y);
    path.closeSubpath();
    return path;
}

void drawMouseFromAbove(QPainter& painter, const QRectF& bounds) {
    const QPainterPath outline = mouseOutline(bounds);
    QLinearGradient shade(bounds.topLeft(), bounds.bottomRight());
    shade.setColorAt(0.0, kBodyLight);
    shade.setColorAt(1.0, kBody);
    // Pen width is a fortieth of the width, at least 1: in a 256-pixel icon the mouse is about
    // 141.9 wide, giving about 3.5.
    painter.setPen(QPen(kBody.darker(140), std::max<qreal>(1.0, bounds.width() / 40)));
    painter.setBrush(shade);
    painter.drawPath(outline);

    // Button split and the scroll wheel.
    const qreal cx = bounds.center().x();
    painter.setPen(QPen(kBody.darker(200), std::max<qreal>(1.0, bounds.width() / 32)));
    painter.drawLine(QPointF(cx, bounds.top() + bounds.height() * 0.02), QPointF(cx, bounds.top() + bounds.height() * 0.38));
    // Centred on the split line, 12% of the width wide and 18% of the height tall; a corner radius
    // of half its width rounds both ends.
    const QRectF wheel(cx - bounds.width() * 0.06, bounds.top() + bounds.height() * 0.12, bounds.width() * 0.12,
                       bounds.height() * 0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(kAccent);
    painter.drawRoundedRect(wheel, wheel.width() / 2, wheel.width() / 2);

    // The lighting strip along the back.
    QPainterPath strip;
    // A quadratic curve from 20% to 80% across at 80% height, pulled toward 95% height by its
    // control point at the centre.
    strip.moveTo(bounds.left() + bounds.width() * 0.2, bounds.top() + bounds.height() * 0.8);
    strip.quadTo(cx, bounds.top() + bounds.height() * 0.95, bounds.right() - bounds.width() * 0.2,
                 bounds.top() + bounds.height() * 0.8);
    painter.setPen(QPen(kAccent, std::max<qreal>(1.0, bounds.width() / 14), Qt::SolidLine, Qt::RoundCap));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(strip);
}

}  // namespace

QPixmap QtArtwork::applicationPixmap(int size) {
    QPixmap pixmap(size, size);
    // Filled transparent first, since a new QPixmap's contents are undefined.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paintApplicationIcon(painter, size);
    return pixmap;
}

QList<int> QtArtwork::applicationIconSizes() { return {16, 22, 24, 32, 48, 64, 128, 256}; }

void QtArtwork::paintApplicationIcon(QPainter& painter, qreal size) {
    // Example for size 48: margin 3.84, mouse height 40.32 and width 26.6, left edge 24 - 13.3 =
    // 10.7, so the mouse is centred horizontally.
    const qreal margin = size * 0.08;
    const qreal height = size - 2 * margin;
    drawMouseFromAbove(painter, QRectF(size / 2.0 - height * 0.33, margin, height * 0.66, height));
    // An arrow badge: the update.
    const qreal badge = size * 0.42;
    // Sits in the bottom-right corner; for size 48 it is 20.16 wide, with its top-left at 48 -
    // 20.16 - 0.77 = 27.07.
    const QRectF circle(size - badge - margin * 0.2, size - badge - margin * 0.2, badge, badge);
    painter.setPen(QPen(Qt::white, std::max<qreal>(1.0, size / 48.0)));
    painter.setBrush(kBadge);
    painter.drawEllipse(circle);
    QPainterPath arrow;
    const QPointF c = circle.center();
    // Seven points make an upward arrow: a head reaching a above the centre and a shaft 0.8a wide
    // down to a below it.
    const qreal a = badge * 0.28;
    arrow.moveTo(c.x(), c.y() - a);
    arrow.lineTo(c.x() + a, c.y());
    arrow.lineTo(c.x() + a * 0.4, c.y());
    arrow.lineTo(c.x() + a * 0.4, c.y() + a);
    arrow.lineTo(c.x() - a * 0.4, c.y() + a);
    arrow.lineTo(c.x() - a * 0.4, c.y());
    arrow.lineTo(c.x() - a, c.y());
    arrow.closeSubpath();
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawPath(arrow);
}

QIcon QtArtwork::applicationIcon() {
    QIcon icon;
    // One pixmap per listed size, so QIcon has a drawing made for each of these sizes.
    for (int size : applicationIconSizes()) icon.addPixmap(applicationPixmap(size));
    return icon;
}

QPixmap QtArtwork::productPicture() {
    QPixmap pixmap(kProductPictureWidth, kProductPictureHeight);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // A soft shadow under the mouse, then the mouse turned a little.
    QRadialGradient shadow(QPointF(62, 80), 48);
    shadow.setColorAt(0.0, QColor(0, 0, 0, 90));
    shadow.setColorAt(1.0, QColor(0, 0, 0, 0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(shadow);
    painter.drawEllipse(QRectF(14, 66, 96, 22));
    // Translate then rotate, so the mouse turns about (61, 44), which is its centre because its
    // bounds run from -27 to 27 and from -40 to 40.
    painter.translate(61, 44);
    painter.rotate(-62);
    drawMouseFromAbove(painter, QRectF(-27, -40, 54, 80));
    // Reset before the text, so the label is drawn upright in pixmap coordinates.
    painter.resetTransform();
    QFont font = painter.font();
    font.setBold(true);
    font.setPixelSize(11);
    painter.setFont(font);
    painter.setPen(kAccent);
    // Right-aligned 4 pixels in from the right edge, within a 14-pixel band at the top.
    painter.drawText(QRectF(0, 0, kProductPictureWidth - 4, 14), Qt::AlignRight | Qt::AlignTop, "R88");
    return pixmap;
}

}  // namespace r88app
