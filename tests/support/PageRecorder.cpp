/*
 * Records what a report layout draws on one page as a list of items, and can draw that list again.
 * record() points a QPainter at a page-sized device. That device's engine copies the painter's
 * current transform, pen and brush into a new item for each text run or shape it is asked to draw.
 * Rectangles, ellipses, polygons and lines are all turned into paths. replay() composes each
 * item's transform with the target painter's own, draws text with drawText and shapes with
 * drawPath, and then puts the painter's transform back.
 */
#include "PageRecorder.h"

#include "reports/ReportLayout.h"

#include <QFontMetricsF>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>

namespace PageRecorder {

namespace {

// Takes every drawing call as it comes, nothing emulated.
class Engine : public QPaintEngine
{
public:
    Engine()
        : QPaintEngine(QPaintEngine::AllFeatures)
    {
    }
    bool begin(QPaintDevice *) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Only transform, pen and brush are kept. A text run's font comes from the text item itself,
    // so other state changes leave no trace.
    void updateState(const QPaintEngineState &state) override
    {
        if (state.state() & DirtyTransform)
            m_transform = state.transform();
        if (state.state() & DirtyPen)
            m_pen = state.pen();
        if (state.state() & DirtyBrush)
            m_brush = state.brush();
    }
    // Pixmaps leave no item.
    void drawPixmap(const QRectF &, const QPixmap &, const QRectF &) override {}
    void drawPath(const QPainterPath &path) override
    {
        Item item = current(Item::Kind::Shape);
        item.path = path;
        items << item;
    }
    void drawPolygon(const QPointF *points, int count, PolygonDrawMode mode) override
    {
        QPainterPath path;
        path.addPolygon(QPolygonF(QList<QPointF>(points, points + count)));
        // Polylines stay open and lose the brush, so a replay strokes them without filling. Every
        // other mode is closed like a filled polygon.
        if (mode != PolylineMode)
            path.closeSubpath();
        Item item = current(Item::Kind::Shape);
        item.path = path;
        if (mode == PolylineMode)
            item.brush = Qt::NoBrush;
        items << item;
    }
    void drawLines(const QLineF *lines, int count) override
    {
        QPainterPath path;
        // Each line is its own subpath (moveTo then lineTo), so separate lines are never joined
        // into one stroke.
        for (int i = 0; i < count; ++i) {
            path.moveTo(lines[i].p1());
            path.lineTo(lines[i].p2());
        }
        Item item = current(Item::Kind::Shape);
        item.path = path;
        item.brush = Qt::NoBrush;
        items << item;
    }
    void drawRects(const QRectF *rects, int count) override
    {
        QPainterPath path;
        for (int i = 0; i < count; ++i)
            path.addRect(rects[i]);
        // Rectangles and ellipses go through drawPath, so unlike lines and polylines they keep the
        // current brush.
        drawPath(path);
    }
    void drawEllipse(const QRectF &rect) override
    {
        QPainterPath path;
        path.addEllipse(rect);
        drawPath(path);
    }
    void drawTextItem(const QPointF &at, const QTextItem &text) override
    {
        Item item = current(Item::Kind::Text);
        item.at = at;
        item.font = text.font();
        item.text = text.text();
        // The advance as the painter measured it; textBox uses it as the box's width.
        item.width = text.width();
        items << item;
    }

    QList<Item> items;

private:
    // Each item gets the state as it stood at its own draw call, because the painter sends state
    // changes before drawing.
    Item current(Item::Kind kind) const
    {
        Item item;
        item.kind = kind;
        item.transform = m_transform;
        item.pen = m_pen;
        item.brush = m_brush;
        return item;
    }

    QTransform m_transform;
    QPen m_pen;
    QBrush m_brush;
};

// A page in layout points: 72 to the inch, so the layout draws at scale 1.
class Device : public QPaintDevice
{
public:
    // toSize rounds each side to whole points, e.g. 595.3 x 841.9 becomes 595 x 842.
    explicit Device(const QSizeF &points)
        : m_size(points.toSize())
    {
    }
    QPaintEngine *paintEngine() const override { return &m_engine; }
    Engine &engine() { return m_engine; }

protected:
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth: return m_size.width();
        case PdmHeight: return m_size.height();
        // Millimetres from points: a side of 595 points gives 595 × 25.4 / 72 ≈ 209.9, which
        // rounds to 210.
        case PdmWidthMM: return qRound(m_size.width() * 25.4 / 72);
        case PdmHeightMM: return qRound(m_size.height() * 25.4 / 72);
        case PdmNumColors: return 0;
        case PdmDepth: return 32;
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY: return 72;
        case PdmDevicePixelRatio: return 1;
        case PdmDevicePixelRatioScaled: return int(QPaintDevice::devicePixelRatioFScale());
        }
        return 0;
    }

private:
    QSize m_size;
    // Mutable because paintEngine() is const yet must hand out an engine the painter can change.
    mutable Engine m_engine;
};

} // namespace

QRectF Item::textBox() const
{
    const QFontMetricsF metrics(font);
    // The baseline y minus the ascent is the top. For example, at (10, 50) with ascent 8, descent
    // 2 and width 30, the box is (10, 42) sized 30 × 10.
    return QRectF(at.x(), at.y() - metrics.ascent(), width, metrics.ascent() + metrics.descent());
}

QList<Item> record(const ReportLayout &layout, int page)
{
    Device device(layout.pageSize());
    {
        QPainter painter(&device);
        layout.renderPage(painter, page);
    }
    return device.engine().items;
}

void replay(QPainter &painter, const QList<Item> &items)
{
    // The caller's transform, e.g. a viewer's scaling, is applied after each item's own, so items
    // land where they were recorded, then scaled by it.
    const QTransform base = painter.transform();
    for (const Item &item : items) {
        // QTransform multiplication applies the left operand first: the item's layout-to-page
        // transform, then the base.
        painter.setTransform(item.transform * base);
        painter.setPen(item.pen);
        if (item.kind == Item::Kind::Text) {
            painter.setFont(item.font);
            painter.drawText(item.at, item.text);
        } else {
            painter.setBrush(item.brush);
            painter.drawPath(item.path);
        }
    }
    // Put back so the caller's painter ends with the transform it came in with.
    painter.setTransform(base);
}

} // namespace PageRecorder
