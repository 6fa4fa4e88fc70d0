#include "reports/ReportText.h"

#include "reports/ReportFonts.h"

#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QCache>
#include <QTextLayout>

#include <memory>

namespace ReportText {

namespace {

// A text as laid out: the faces come from the size and weight alone.
struct ShapeKey
{
    QString text;
    int size;
    bool bold;
    qreal wrapWidth;
    bool operator==(const ShapeKey &other) const = default;
};
size_t qHash(const ShapeKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.size, key.bold, key.wrapWidth);
}
// The texts laid out under the outermost ShapingScope of this thread, the
// most recently used kept, counted in characters: enough for every text of
// a large document (a 5,000-agent trip sheet holds about 300,000), so a
// text measured while the pages are counted is drawn without shaping it
// again.
using ShapeCache = QCache<ShapeKey, std::shared_ptr<QTextLayout>>;
constexpr int kCachedCharacters = 1000000;
thread_local ShapeCache *activeCache = nullptr;

// The text laid out in its faces, each run in its script's face; its glyphs
// kept, so drawing it does not shape it again.
std::shared_ptr<QTextLayout> shaped(const QString &text, const QFont &sized, qreal wrapWidth)
{
    const ShapeKey key{text, sized.pixelSize(), sized.bold(), wrapWidth};
    if (activeCache) {
        if (const std::shared_ptr<QTextLayout> *hit = activeCache->object(key))
            return *hit;
    }
    auto layout = std::make_shared<QTextLayout>(text, ReportFonts::latin(sized));
    layout->setCacheEnabled(true);
    const QList<ReportFonts::Run> runs = ReportFonts::scriptRuns(text);
    // Latin text alone needs no faces of its own.
    if (runs.size() > 1 || (runs.size() == 1 && runs.first().malayalam)) {
        // Malayalam letters read small beside Latin ones of the same size.
        QFont malayalamSized = sized;
        malayalamSized.setPixelSize(qRound(sized.pixelSize() * 1.1));
        QList<QTextLayout::FormatRange> formats;
        for (const ReportFonts::Run &run : runs) {
            QTextLayout::FormatRange range;
            range.start = run.start;
            range.length = run.length;
            range.format.setFont(run.malayalam ? ReportFonts::malayalam(malayalamSized) : ReportFonts::latin(sized));
            formats << range;
        }
        layout->setFormats(formats);
    }
    QTextOption option;
    option.setWrapMode(wrapWidth > 0 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout->setTextOption(option);
    layout->beginLayout();
    for (QTextLine l = layout->createLine(); l.isValid(); l = layout->createLine())
        l.setLineWidth(wrapWidth > 0 ? wrapWidth : 1e6);
    layout->endLayout();
    if (activeCache)
        activeCache->insert(key, new std::shared_ptr<QTextLayout>(layout), std::max<qsizetype>(1, text.size()));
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
    thread_local QHash<int, Pitch> pitches;
    const int key = (sized.pixelSize() << 1) | (sized.bold() ? 1 : 0);
    auto it = pitches.find(key);
    if (it == pitches.end()) {
        const QFontMetricsF m(ReportFonts::latin(sized));
        it = pitches.insert(key, {m.ascent(), m.height(), m.lineSpacing()});
    }
    return *it;
}

qreal naturalWidth(const QTextLayout &layout)
{
    qreal w = 0;
    for (int i = 0; i < layout.lineCount(); ++i)
        w = std::max(w, layout.lineAt(i).naturalTextWidth());
    return w;
}

// The text cut at a letter boundary, with an ellipsis, to fit the width;
// `full` is the text laid out on one line.
QString elided(const QString &text, const QTextLayout &full, const QFont &sized, qreal available)
{
    const QString ellipsis(QChar(0x2026));
    const qreal room = available - naturalWidth(*shaped(ellipsis, sized, 0));
    const QTextLine l = full.lineAt(0);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    int cut = 0;
    for (qsizetype at = graphemes.toNextBoundary(); at > 0; at = graphemes.toNextBoundary()) {
        if (l.cursorToX(int(at)) > room)
            break;
        cut = int(at);
    }
    return text.left(cut).trimmed() + ellipsis;
}

qreal draw(QPainter &p, const QRectF &r, const QFont &sized, QTextLayout &layout, int align)
{
    const Pitch m = pitch(sized);
    const int lines = layout.lineCount();
    const qreal block = m.height + (lines - 1) * m.spacing;
    const qreal top = (align & Qt::AlignTop) ? r.top() : r.top() + (r.height() - block) / 2;
    for (int i = 0; i < lines; ++i) {
        QTextLine l = layout.lineAt(i);
        const qreal w = l.naturalTextWidth();
        qreal x = r.left();
        if (align & Qt::AlignRight)
            x = r.right() - w;
        else if (align & Qt::AlignHCenter)
            x = r.left() + (r.width() - w) / 2;
        l.setPosition(QPointF(x, top + m.ascent + i * m.spacing - l.ascent()));
    }
    layout.draw(&p, QPointF(0, 0));
    return top + block;
}

// How many lines of the font a height holds; at least one.
int linesIn(const QFont &font, qreal height)
{
    const Pitch m = pitch(font);
    return std::max(1, 1 + int((height - m.height + 0.01) / m.spacing));
}

// The size at which a text of `width` at `font`'s size would take `room`:
// widths grow with the size, so one measure gives a near guess.
int sizeFor(const QFont &font, qreal width, qreal room)
{
    return width <= 0 ? font.pixelSize() : std::max(1, int(font.pixelSize() * room / width));
}

} // namespace

struct ShapingScope::Cache
{
    ShapeCache texts{kCachedCharacters};
};

ShapingScope::ShapingScope()
{
    if (!activeCache) {
        m_cache = std::make_unique<Cache>();
        activeCache = &m_cache->texts;
    }
}

ShapingScope::~ShapingScope()
{
    if (m_cache)
        activeCache = nullptr;
}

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

int shrunkSize(const QFont &font, const QString &text, qreal width)
{
    const qreal natural = naturalWidth(*shaped(text, font, 0));
    if (natural <= width)
        return font.pixelSize();
    // A dispatch floor reads a long name whole more easily when it is a
    // little smaller than when it is cut.
    const int smallest = qMax(6, font.pixelSize() * 6 / 10);
    QFont sized = font;
    sized.setPixelSize(std::clamp(sizeFor(font, natural, width), smallest, font.pixelSize()));
    while (sized.pixelSize() > smallest && naturalWidth(*shaped(text, sized, 0)) > width)
        sized.setPixelSize(sized.pixelSize() - 1);
    return sized.pixelSize();
}

qreal line(QPainter &p, const QRectF &r, const QFont &wanted, const QString &text, int align, Fit fit)
{
    // Most texts fit as they are: laid out once. A text that may wrap is
    // laid out at the box's width at once: on one line it is the same.
    const bool wraps = fit == Fit::Wrap || fit == Fit::WrapCut;
    auto layout = shaped(text, wanted, wraps ? r.width() : 0);
    if (layout->lineCount() == 1 && naturalWidth(*layout) <= r.width())
        return draw(p, r, wanted, *layout, align);

    QFont font = wanted;
    switch (fit) {
    case Fit::Wrap: {
        // The lines the box holds at the full size, and only then smaller;
        // the whole text is always printed.
        for (;;) {
            auto wrapped = shaped(text, font, r.width());
            if (linesHeight(font, wrapped->lineCount()) <= r.height() || font.pixelSize() <= 4)
                return draw(p, r, font, *wrapped, align);
            font.setPixelSize(font.pixelSize() - 1);
        }
    }
    case Fit::Shrink: {
        font.setPixelSize(shrunkSize(wanted, text, r.width()));
        layout = shaped(text, font, 0);
        if (naturalWidth(*layout) <= r.width())
            return draw(p, r, font, *layout, align);
        break;
    }
    case Fit::WrapCut: {
        // Wrapped first, at the full size; then a little smaller; and only
        // what still does not fit is cut, at the end of the last line.
        const int smallest = qMax(6, wanted.pixelSize() * 8 / 10);
        for (;;) {
            auto wrapped = shaped(text, font, r.width());
            const int room = linesIn(font, r.height());
            if (wrapped->lineCount() <= room)
                return draw(p, r, font, *wrapped, align);
            if (font.pixelSize() > smallest) {
                font.setPixelSize(font.pixelSize() - 1);
                continue;
            }
            // The lines before the last as they wrapped, the rest on the
            // last line, cut between letters.
            const int lastStart = wrapped->lineAt(room - 1).textStart();
            if (room > 1)
                draw(p, r, font, *shaped(text.left(lastStart), font, r.width()), align | Qt::AlignTop);
            const QString rest = text.mid(lastStart);
            auto cut = shaped(elided(rest, *shaped(rest, font, 0), font, r.width()), font, 0);
            const qreal top = r.top() + (room - 1) * pitch(font).spacing;
            return draw(p, QRectF(r.left(), top, r.width(), r.bottom() - top), font, *cut, align | Qt::AlignTop);
        }
    }
    case Fit::Elide: break;
    }
    auto cut = shaped(elided(text, *layout, font, r.width()), font, 0);
    return draw(p, r, font, *cut, align);
}

void caption(QPainter &p, const QRectF &r, const QString &text, int align)
{
    p.save();
    p.setPen(kGrey);
    line(p, r, ReportFonts::font(7, true), text, align);
    p.restore();
}

} // namespace ReportText
