#include "reports/ReportText.h"

#include "reports/ReportFonts.h"

#include <QFontMetricsF>
#include <QPainter>

namespace ReportText {

void line(QPainter &p, const QRectF &r, const QFont &wanted, const QString &text, int align, Fit fit)
{
    QFont font = wanted;
    if (fit == Fit::Shrink) {
        // A dispatch floor reads a long agent name whole more easily when it
        // is a little smaller than when it is cut.
        const int smallest = qMax(6, wanted.pixelSize() * 6 / 10);
        while (font.pixelSize() > smallest && QFontMetricsF(font).horizontalAdvance(text) > r.width())
            font.setPixelSize(font.pixelSize() - 1);
    }
    p.setFont(font);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, r.width());
    // The Malayalam face keeps a deep descent for its vowel signs; lower it a
    // little so its letters sit on the line with the Latin ones beside them.
    const bool deep = !font.families().isEmpty() && font.families().first() == ReportFonts::malayalamFamily();
    const QRectF box = deep ? r.translated(0, font.pixelSize() * 0.1) : r;
    p.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip, shown);
}

void caption(QPainter &p, const QRectF &r, const QString &text, int align)
{
    p.save();
    p.setPen(kGrey);
    line(p, r, ReportFonts::latin(7, true), text, align);
    p.restore();
}

} // namespace ReportText
