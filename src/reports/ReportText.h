#pragma once

#include <QColor>
#include <QFont>
#include <QRectF>
#include <QString>

class QPainter;

// Text drawing shared by the layouts: one line in a box, and the small grey
// captions beside the values.
namespace ReportText {

inline const QColor kInk(0, 0, 0);
inline const QColor kGrey(90, 90, 90);
inline const QColor kBand(228, 228, 228);

enum class Fit {
    Elide,  // cut what does not fit with an ellipsis
    Shrink  // set it smaller first (down to 60 %), then cut what still does not fit
};

void line(QPainter &p, const QRectF &r, const QFont &font, const QString &text, int align = Qt::AlignLeft,
          Fit fit = Fit::Elide);
void caption(QPainter &p, const QRectF &r, const QString &text, int align = Qt::AlignLeft);

} // namespace ReportText
