#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

#include <memory>

class QPainter;

// Text drawing shared by the layouts: a text in a box, each run in its
// script's face (ReportFonts), and the small grey captions beside the values.
namespace ReportText {

// While one lives on this thread, each text laid out (a text at a size and
// width) is kept and used again: a document's pages repeat their captions,
// heads, routes and names, and a text measured is then drawn. Scopes nest;
// the outermost one keeps the texts, so every thread drawing a report has
// its own.
class ShapingScope
{
public:
    ShapingScope();
    ~ShapingScope();
    ShapingScope(const ShapingScope &) = delete;
    ShapingScope &operator=(const ShapingScope &) = delete;

    struct Cache;

private:
    std::unique_ptr<Cache> m_cache;
};

inline const QColor kInk(0, 0, 0);
inline const QColor kGrey(90, 90, 90);
inline const QColor kBand(228, 228, 228);

// The A4 portrait page of the vehicle sheets (trip sheet, manifest), in
// points: the margins and the body between head and foot.
constexpr qreal kSheetLeft = 36;
constexpr qreal kSheetRight = 595.28 - 36;
constexpr qreal kSheetBodyTop = 116;
constexpr qreal kSheetBodyBottom = 841.89 - 46;

enum class Fit {
    Elide,  // one line; cut what does not fit with an ellipsis
    Shrink, // one line; set it smaller first (down to 60 %), then cut
    Wrap,   // as many lines as the box holds, then smaller until it fits; never cut
    WrapCut // as many lines as the box holds, then smaller (down to 80 %), then
            // the last line cut with an ellipsis
};

// Draws the text in the box: vertically centred unless the alignment says
// Qt::AlignTop. Returns the bottom of the lines drawn.
qreal line(QPainter &p, const QRectF &r, const QFont &font, const QString &text, int align = Qt::AlignLeft,
           Fit fit = Fit::Elide);
void caption(QPainter &p, const QRectF &r, const QString &text, int align = Qt::AlignLeft);

// Width of the text on one line, at the font's size.
qreal width(const QFont &font, const QString &text);
// Height of n lines at the font's size: the distance from the top of the
// first to the bottom of the last.
qreal linesHeight(const QFont &font, int lines);
// How many lines the text takes wrapped at the font's size within a width.
int wrappedLines(const QFont &font, const QString &text, qreal width);
// The size Fit::Shrink sets the text in on one line of the width: the
// font's own when it fits, else smaller, not below its smallest.
int shrunkSize(const QFont &font, const QString &text, qreal width);

} // namespace ReportText
