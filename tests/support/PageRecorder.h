#pragma once

#include <QBrush>
#include <QColor>
#include <QFont>
#include <QList>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QString>
#include <QTransform>

class ReportLayout;

// What a layout's page draws, item by item, in the order it draws them:
// each text run with its face, size and place, each line and shape with its
// pen and brush. The tests measure the rows with it; the drawing benchmark
// draws the same items again with a plain QPainter, its floor.
namespace PageRecorder {

struct Item
{
    enum class Kind { Text, Shape };
    Kind kind = Kind::Shape;
    QTransform transform; // the painter's, from layout points to the page
    QPen pen;
    QBrush brush;
    // A text run: its baseline's start, its face and its advance.
    QPointF at;
    QFont font;
    QString text;
    qreal width = 0;
    // A shape.
    QPainterPath path;

    // The text run's box on the page (layout points), from its baseline's
    // start, its advance and its face's ascent and descent.
    QRectF textBox() const;
};

// Records one page of the layout, drawn as the renderer draws it.
QList<Item> record(const ReportLayout &layout, int page);

// Draws recorded items with a plain painter: each text run with drawText
// in its face, each shape with drawPath.
void replay(QPainter &painter, const QList<Item> &items);

} // namespace PageRecorder
