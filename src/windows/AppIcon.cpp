/*
 * Draws a newspaper on a transparent square measured in sixteenths of its side, and gathers the
 * picture at five sizes into one icon.
 */
#include "windows/AppIcon.h"

#include <QPainter>

QPixmap newspaperPicture(int size)
{
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // One unit is a sixteenth of the side: at 32 pixels u is 2, so the sheet spans 4 to 28 across.
    const qreal u = size / 16.0;
    // The pen is at least one pixel wide, so the outline still shows at 16 pixels.
    p.setPen(QPen(QColor(110, 110, 110), qMax<qreal>(1, u * 0.6)));
    p.setBrush(QColor(248, 246, 238));
    p.drawRect(QRectF(2 * u, 1.5 * u, 12 * u, 13 * u));
    p.fillRect(QRectF(3.5 * u, 3 * u, 9 * u, 2.2 * u), QColor(176, 36, 36));
    p.setPen(QPen(QColor(140, 140, 140), qMax<qreal>(1, u * 0.7)));
    // Rules fall at 7u, 9u, 11u and 13u: four lines, since 15u is past 13.5u.
    for (qreal y = 7 * u; y < 13.5 * u; y += 2 * u)
        p.drawLine(QPointF(3.5 * u, y), QPointF(12.5 * u, y));
    return pm;
}

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64})
        icon.addPixmap(newspaperPicture(size));
    return icon;
}
