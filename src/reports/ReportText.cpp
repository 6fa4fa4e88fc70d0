#include "reports/ReportText.h"

#include "reports/ReportFonts.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <memory>

namespace ReportText {

namespace {

// The text laid out in its faces, each run in its script's face.
std::unique_ptr<QTextLayout> shaped(const QString &text, const QFont &sized, qreal wrapWidth)
{
    auto layout = std::make_unique<QTextLayout>(text, ReportFonts::latin(sized));
    // Malayalam letters read small beside Latin ones of the same size.
    QFont malayalamSized = sized;
    malayalamSized.setPixelSize(qRound(sized.pixelSize() * 1.1));
    QList<QTextLayout::FormatRange> formats;
    for (const ReportFonts::Run &run : ReportFonts::scriptRuns(text)) {
        QTextLayout::FormatRange range;
        range.start = run.start;
        range.length = run.length;
        range.format.setFont(run.malayalam ? ReportFonts::malayalam(malayalamSized) : ReportFonts::latin(sized));
        formats << range;
    }
    layout->setFormats(formats);
    QTextOption option;
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine())
        l.setLineWidth(wrapWidth > 0 ? wrapWidth : 1e6);
    layout->endLayout();
    return layout;
}

// Lines are set on the Latin face's pitch and centred on its height, so a
// Malayalam value and a Latin caption beside it share their baseline.
struct Pitch
{
    qreal ascent;
    qreal height;
    qreal spacing;
};
Pitch pitch(const QFont &sized)
{
    const QFontMetricsF m(ReportFonts::latin(sized));
    return {m.ascent(), m.height(), m.lineSpacing()};
}

qreal naturalWidth(const QTextLayout &layout)
{
    qreal w = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        w = std::max(w, layout.lineAt(i).naturalTextWidth());
    return w;
}

// The text cut at a letter boundary, with an ellipsis, to fit the width.
QString elided(const QString &text, const QFont &sized, qreal available)
{
    const auto full = shaped(text, sized, 0);
    if (naturalWidth(*full) <= available)
        return text;
    const QString ellipsis(QChar(0x2026));
    const qreal room = available - naturalWidth(*shaped(ellipsis, sized, 0));
    const QTextLine l = full->lineAt(0);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int cut = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (l.cursorToX(int(at)) > room)
            break;
        cut = int(at);
    }
    return text.left(cut).trimmed() + ellipsis;
}

qreal draw(QPainter &p, const QRectF &r, const QFont &sized, const QString &text, int align, qreal wrapWidth)
{
    const auto layout = shaped(text, sized, wrapWidth);
    const Pitch m = pitch(sized);
    const int lines = layout->lineCount();
    const qreal block = m.height + (lines - 1) * m.spacing;
    const qreal top = (align & Qt::AlignTop) ? r.top() : r.top() + (r.height() - block) / 2;
    for (int i = 0; i < lines; ++i) {
        QTextLine l = layout->lineAt(i);
        const qreal w = l.naturalTextWidth();
        qreal x = r.left();
        if (align & Qt::AlignRight)
            x = r.right() - w;
        else if (align & Qt::AlignHCenter)
            x = r.left() + (r.width() - w) / 2;
        l.setPosition(QPointF(x, top + m.ascent + i * m.spacing - l.ascent()));
    }
    layout->draw(&p, QPointF(0, 0));
    return top + block;
}

} // namespace

qreal width(const QFont &font, const QString &text)
{
    return naturalWidth(*shaped(text, font, 0));
}

qreal linesHeight(const QFont &font, int lines)
{
    const Pitch m = pitch(font);
    return m.height + (std::max(1, lines) - 1) * m.spacing;
}

int wrappedLines(const QFont &font, const QString &text, qreal width)
{
    return shaped(text, font, width)->lineCount();
}

qreal line(QPainter &p, const QRectF &r, const QFont &wanted, const QString &text, int align, Fit fit)
{
    QFont font = wanted;
    switch (fit) {
    case Fit::Wrap:
        // One line at the full size, else the lines the box holds, and only
        // then smaller; the whole text is always printed.
        while (width(font, text) > r.width()) {
            const int lines = wrappedLines(font, text, r.width());
            if (linesHeight(font, lines) <= r.height() || font.pixelSize() <= 4)
                return draw(p, r, font, text, align, r.width());
            font.setPixelSize(font.pixelSize() - 1);
        }
        return draw(p, r, font, text, align, 0);
    case Fit::Shrink: {
        // A dispatch floor reads a long name whole more easily when it is a
        // little smaller than when it is cut.
        const int smallest = qMax(6, wanted.pixelSize() * 6 / 10);
        while (font.pixelSize() > smallest && width(font, text) > r.width())
            font.setPixelSize(font.pixelSize() - 1);
        break;
    }
    case Fit::Elide: break;
    }
    return draw(p, r, font, elided(text, font, r.width()), align, 0);
}

void caption(QPainter &p, const QRectF &r, const QString &text, int align)
{
    p.save();
    p.setPen(kGrey);
    line(p, r, ReportFonts::font(7, true), text, align);
    p.restore();
}

} // namespace ReportText
