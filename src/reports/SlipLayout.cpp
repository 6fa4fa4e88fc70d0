/*
 * Lays out bundle slips in a grid of kColumns by kRows cells per page, one slip per record row, in
 * row order. paginate first runs fitFields, which measures every row's one-line fields and stores
 * in m_sizes the smallest size any row needs, so all slips of the set share one size per field.
 * paintPage draws the cut lines and hands each cell's box to paintSlip, which draws the frame, the
 * head (through paintHead, whose content depends on the variant), the body and the foot. paintSlip
 * reads m_sizes, so paginate has to run before any page is painted.
 */
#include "reports/SlipLayout.h"

#include "reports/ReportFonts.h"
#include "reports/ReportText.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

using ReportText::caption;
using ReportText::kBand;
using ReportText::kGrey;
using ReportText::kInk;
using ReportText::line;
using ReportText::Fit;
using ReportFonts::font;

// The array is indexed by the enum's value, so its order has to follow Variant's order: Malayalam,
// Blank, English.
const QString &layoutName(SlipLayout::Variant v)
{
    static const QString names[] = {QStringLiteral("frmRptDaily"), QStringLiteral("frmRptBlankDaily"),
                                    QStringLiteral("frmRptDailyEng")};
    return names[v];
}

// Every head reads the date, and only the Malayalam head reads the product and vehicle texts, so
// only that variant asks for them.
QStringList layoutTexts(SlipLayout::Variant v)
{
    if (v == SlipLayout::Malayalam)
        return {QStringLiteral("TxtSlipDate"), QStringLiteral("TxtVehicleName"), QStringLiteral("TxtProductCode")};
    return {QStringLiteral("TxtSlipDate")};
}

// kPageMargin surrounds the whole grid, kCellInset is the gap each slip leaves inside its cell on
// every side, and kPad is the slip's inner left and right padding.
constexpr qreal kPageMargin = 14.0;
constexpr qreal kCellInset = 5.0;
constexpr qreal kPad = 9.0;
constexpr qreal kHeadHeight = 20.0;
constexpr qreal kFootHeight = 24.0;
constexpr qreal kCopiesWidth = 84.0;

// Rows of a slip's body, from its top: the code beside the copies, then the
// name and place across the whole width (a long name takes a second line),
// then the dropping point and the route.
constexpr qreal kNameTop = 42.0;
// Measured from the body's top; when a dropping point takes several lines, paintSlip moves this
// bottom up by what the drop row gains.
constexpr qreal kPlaceBottom = 108.0;
constexpr int kNameSize = 18;
constexpr int kPlaceSize = 12;

constexpr int kCodeSize = 24;
constexpr int kCopiesSize = 28;
constexpr int kRouteSize = 11;
constexpr int kFootSize = 15;
constexpr qreal kLabelWidth = 46;

// The word is chosen by the numeric value, but the text is shown as given: a value of 1 reads "1
// copy", 3 reads "3 copies", and any value other than 1 takes the plural.
QString copiesText(double copies, const QString &shown)
{
    return copies == 1 ? QStringLiteral("%1 copy").arg(shown) : QStringLiteral("%1 copies").arg(shown);
}

// A slip's box on the page, and the widths of its one-line fields.
QSizeF slipSize(const QSizeF &page)
{
    // Example: for a page 595 wide, (595 - 28) / 2 - 10 = 273.5; for a page 842 high, (842 - 28) /
    // 4 - 10 = 193.5.
    return {(page.width() - 2 * kPageMargin) / SlipLayout::kColumns - 2 * kCellInset,
            (page.height() - 2 * kPageMargin) / SlipLayout::kRows - 2 * kCellInset};
}
qreal bodyWidth(qreal slipWidth)
{
    return slipWidth - 2 * kPad;
}
qreal codeWidth(qreal slipWidth)
{
    // The code shares the body's top row with the copies box and an 8-point gap: a 273.5-wide slip
    // gives 255.5 - 84 - 8 = 163.5.
    return bodyWidth(slipWidth) - kCopiesWidth - 8;
}
qreal footValueWidth(qreal slipWidth, qreal label)
{
    // Half the slip less the padding on both sides and the label before the value; this matches
    // the rectangles paintSlip builds for the bundle value (label 46) and the total value (label
    // 40).
    return slipWidth / 2 - 2 * kPad - label;
}

} // namespace

SlipLayout::SlipLayout(Variant variant)
    : ReportLayout(layoutName(variant), ReportFieldSet::flaSlip(), layoutTexts(variant))
    , m_variant(variant)
{
}

// Sizes are refit on every pagination, so each record set gets its own sizes. An empty set still
// gives one page of cut lines; otherwise rows round up to whole pages, so 17 rows give (17 + 7) /
// 8 = 3 pages.
int SlipLayout::paginate() const
{
    fitFields();
    const int rows = records().rowCount();
    return rows == 0 ? 1 : (rows + kSlipsPerPage - 1) / kSlipsPerPage;
}

void SlipLayout::fitFields() const
{
    const ReportRecords &rec = records();
    const qreal w = slipSize(pageSize()).width();
    // Each field starts at its full size, and every fit only lowers it. The result is the smallest
    // size any row needs and is never above the full size.
    m_sizes = {kCodeSize, kCopiesSize, kRouteSize, kFootSize, kFootSize};
    // Texts repeat from slip to slip (an agent's bundles, a route): each is
    // measured once.
    const auto fit = [](int &size, QHash<QString, bool> &seen, const QFont &full, const QString &text, qreal width) {
        // A text already measured would give the same size, so it is skipped. Each field keeps its
        // own set because the same text can need a different size in another field's font and
        // width.
        if (seen.contains(text))
            return;
        seen.insert(text, true);
        size = std::min(size, ReportText::shrunkSize(full, text, width));
    };
    QHash<QString, bool> codes, copies, routes, bundles, totals;
    for (int row = 0; row < rec.rowCount(); ++row) {
        // Each width must equal the width of the rectangle paintSlip draws that field in;
        // otherwise the shared size would not match the room it is drawn in.
        fit(m_sizes.code, codes, font(kCodeSize, true), rec.text(row, SlipField::AgCode), codeWidth(w));
        fit(m_sizes.copies, copies, font(kCopiesSize, true), rec.text(row, SlipField::AgCurCp), kCopiesWidth - 4);
        fit(m_sizes.route, routes, font(kRouteSize), rec.text(row, SlipField::AgRoute), bodyWidth(w) - kLabelWidth);
        // The bundle and total texts are built exactly as paintSlip builds them, so the text that
        // is measured is the text that is drawn.
        fit(m_sizes.bundle, bundles, font(kFootSize, true),
            QStringLiteral("%1 of %2").arg(rec.text(row, SlipField::AgCurBn), rec.text(row, SlipField::AgMaxBn)),
            footValueWidth(w, 46));
        fit(m_sizes.total, totals, font(kFootSize, true),
            copiesText(rec.number(row, SlipField::AgMaxCp), rec.text(row, SlipField::AgMaxCp)), footValueWidth(w, 40));
    }
}

void SlipLayout::paintPage(QPainter &p, int page) const
{
    const QSizeF size = pageSize();
    // A cell is the slip plus its inset on each side, so the cells tile the area inside the
    // margins exactly.
    const qreal cellW = slipSize(size).width() + 2 * kCellInset;
    const qreal cellH = slipSize(size).height() + 2 * kCellInset;

    // Cut lines between the slips.
    QPen cut(QColor(150, 150, 150), 0.5, Qt::DashLine);
    p.setPen(cut);
    // Lines go only on inner borders: kColumns - 1 vertical lines and kRows - 1 horizontal lines.
    // They are drawn even when the last page holds fewer slips.
    for (int c = 1; c < kColumns; ++c)
        p.drawLine(QPointF(kPageMargin + c * cellW, kPageMargin), QPointF(kPageMargin + c * cellW, size.height() - kPageMargin));
    for (int r = 1; r < kRows; ++r)
        p.drawLine(QPointF(kPageMargin, kPageMargin + r * cellH), QPointF(size.width() - kPageMargin, kPageMargin + r * cellH));

    const int first = page * kSlipsPerPage;
    // The last page may hold fewer than kSlipsPerPage rows, so last is clamped to the record
    // count.
    const int last = std::min(records().rowCount(), first + kSlipsPerPage);
    for (int row = first; row < last; ++row) {
        const int i = row - first;
        // Row by row, left then right, so the page reads in slip order.
        const int col = i % kColumns;
        // Example: the fifth slip on a page (i = 4) goes to column 0 of row 2.
        const int r = i / kColumns;
        const QRectF cell(kPageMargin + col * cellW, kPageMargin + r * cellH, cellW, cellH);
        paintSlip(p, cell.adjusted(kCellInset, kCellInset, -kCellInset, -kCellInset), row);
    }
}

void SlipLayout::paintHead(QPainter &p, const QRectF &band) const
{
    const QRectF in = band.adjusted(kPad, 0, -kPad, 0);
    const QString date = text(QStringLiteral("TxtSlipDate"));
    p.setPen(kInk);
    const QFont dateFont = font(12, true);
    // The date is measured and placed at the right first. left is what remains, less a 6-point
    // gap, for the variant's own content.
    const qreal dateW = ReportText::width(dateFont, date) + 4;
    line(p, QRectF(in.right() - dateW, in.top(), dateW, in.height()), dateFont, date, Qt::AlignRight);
    const QRectF left(in.left(), in.top(), in.width() - dateW - 6, in.height());

    switch (m_variant) {
    case Malayalam: {
        const QString product = text(QStringLiteral("TxtProductCode"));
        const QFont pf = font(13, true);
        // The product code takes its natural width plus 10, and the vehicle name gets the rest of
        // the left area.
        const qreal pw = ReportText::width(pf, product) + 10;
        line(p, QRectF(left.left(), left.top(), pw, left.height()), pf, product);
        line(p, QRectF(left.left() + pw, left.top(), left.width() - pw, left.height()), font(10),
             text(QStringLiteral("TxtVehicleName")), Qt::AlignLeft, Fit::Shrink);
        break;
    }
    case Blank: {
        // The Blank head has no vehicle text, only a grey rule 6 points above the band's bottom to
        // write on.
        caption(p, QRectF(left.left(), left.top(), 44, left.height()), QStringLiteral("VEHICLE"));
        p.setPen(QPen(kGrey, 0.6));
        const qreal y = left.bottom() - 6;
        p.drawLine(QPointF(left.left() + 44, y), QPointF(left.right() - 8, y));
        break;
    }
    case English:
        caption(p, left, QStringLiteral("BUNDLE SLIP"));
        break;
    }
}

void SlipLayout::paintSlip(QPainter &p, const QRectF &box, int row) const
{
    const ReportRecords &rec = records();

    // Frame and head band.
    QPainterPath frame;
    frame.addRoundedRect(box, 5, 5);
    // The fill is clipped to the rounded frame so the head band follows the rounded top corners.
    // save and restore drop the clip before the frame outline and the rest of the slip are drawn.
    p.save();
    p.setClipPath(frame);
    p.fillRect(QRectF(box.left(), box.top(), box.width(), kHeadHeight), kBand);
    p.restore();
    p.setPen(QPen(kInk, 1.3));
    p.setBrush(Qt::NoBrush);
    p.drawPath(frame);
    p.setPen(QPen(kInk, 0.8));
    p.drawLine(QPointF(box.left(), box.top() + kHeadHeight), QPointF(box.right(), box.top() + kHeadHeight));
    paintHead(p, QRectF(box.left(), box.top(), box.width(), kHeadHeight));

    // The body starts 4 below the head line, and its height leaves room for the foot plus 8 points
    // of gaps.
    const QRectF body(box.left() + kPad, box.top() + kHeadHeight + 4, box.width() - 2 * kPad,
                      box.height() - kHeadHeight - kFootHeight - 8);
    const qreal y = body.top();
    p.setPen(kInk);

    // Agent code beside the copies of this bundle.
    const qreal codeW = codeWidth(box.width());
    caption(p, QRectF(body.left(), y, codeW, 9), QStringLiteral("AGENT"));
    line(p, QRectF(body.left(), y + 8, codeW, 30), font(m_sizes.code, true), rec.text(row, SlipField::AgCode),
         Qt::AlignLeft, Fit::Shrink);
    const QRectF copies(body.right() - kCopiesWidth, y, kCopiesWidth, 40);
    p.setPen(QPen(kInk, 1.6));
    p.drawRoundedRect(copies, 3, 3);
    caption(p, QRectF(copies.left(), copies.top() + 3, copies.width(), 8), QStringLiteral("COPIES"), Qt::AlignHCenter);
    p.setPen(kInk);
    line(p, QRectF(copies.left() + 2, copies.top() + 12, copies.width() - 4, 24), font(m_sizes.copies, true),
         rec.text(row, SlipField::AgCurCp), Qt::AlignHCenter, Fit::Shrink);

    // The dropping point wraps as the name does. The lines it needs beyond
    // its one come out of the room of the name and place: what they leave
    // free, and at least a second line at its full size, so a dropping point
    // on two lines stands at the size of its neighbours on one; what the box
    // still cannot hold is set smaller, never cut.
    const QFont nameFont = font(kNameSize, true);
    const QFont placeFont = font(kPlaceSize);
    const QString name = rec.text(row, SlipField::AgName);
    const QString place = rec.text(row, SlipField::AgLoc);
    const qreal placeRoom = place.isEmpty() ? 0 : ReportText::linesHeight(placeFont, 1);
    const qreal labelW = kLabelWidth;
    // rowH splits the height below the name/place area (after 4 points for its rule) between the
    // drop row and the route row. Example: a 193.5-high slip has a body of 141.5, so rowH = (141.5
    // - 112) / 2 = 14.75.
    const qreal rowH = (body.bottom() - (y + kPlaceBottom + 4)) / 2;
    const QString drop = rec.text(row, SlipField::AgDrPt);
    const QFont dropFont = font(12);
    const int dropLines = ReportText::wrappedLines(dropFont, drop, body.width() - labelW);
    qreal dropH = rowH;
    if (dropLines > 1) {
        const int nameLines = std::min(2, ReportText::wrappedLines(nameFont, name, body.width()));
        // free is what the name lines and the one reserved place line leave of the 66 points
        // between kNameTop and kPlaceBottom. secondLine is what a second drop line adds beyond
        // rowH.
        const qreal free = (kPlaceBottom - kNameTop) - ReportText::linesHeight(nameFont, nameLines) - placeRoom;
        const qreal secondLine = ReportText::linesHeight(dropFont, 2) - rowH;
        // The drop gets its full height, capped at rowH plus the larger of free and secondLine.
        // Even when free is negative, two lines still fit. The max keeps dropH from going below
        // rowH.
        dropH = std::min(ReportText::linesHeight(dropFont, dropLines), rowH + std::max(free, secondLine));
        dropH = std::max(dropH, rowH);
    }
    // placeBottom rises by exactly what the drop row gains, so the route row still starts at y +
    // kPlaceBottom + 4 + rowH and ends at the body's bottom.
    const qreal placeBottom = kPlaceBottom - (dropH - rowH);

    // Name and place across the slip: a long name goes onto a second line
    // before it is set smaller, and the place takes what is left.
    const QRectF names(body.left(), y + kNameTop, body.width(), placeBottom - kNameTop);
    // The name's rectangle is shortened by one place line so that room stays free for the place.
    // line returns where the name ended, and the place starts there.
    const qreal nameBottom =
        line(p, names.adjusted(0, 0, 0, -placeRoom), nameFont, name, Qt::AlignLeft | Qt::AlignTop, Fit::Wrap);
    line(p, QRectF(names.left(), nameBottom, names.width(), names.bottom() - nameBottom), placeFont, place,
         Qt::AlignLeft | Qt::AlignTop, Fit::Wrap);

    // A rule 2 points below the place, then 2 more points before the drop row; these match the 4
    // points subtracted in rowH.
    qreal at = y + placeBottom + 2;
    p.setPen(QPen(QColor(170, 170, 170), 0.5));
    p.drawLine(QPointF(body.left(), at), QPointF(body.right(), at));
    at += 2;
    p.setPen(kInk);
    caption(p, QRectF(body.left(), at, labelW, rowH), QStringLiteral("DROP"));
    // Several lines are top-aligned so they start under the rule; a single line keeps the same
    // alignment as the route row.
    line(p, QRectF(body.left() + labelW, at, body.width() - labelW, dropH), dropFont, drop,
         dropLines > 1 ? Qt::AlignLeft | Qt::AlignTop : Qt::AlignLeft, Fit::Wrap);
    at += dropH;
    caption(p, QRectF(body.left(), at, labelW, rowH), QStringLiteral("ROUTE"));
    line(p, QRectF(body.left() + labelW, at, body.width() - labelW, rowH), font(m_sizes.route),
         rec.text(row, SlipField::AgRoute), Qt::AlignLeft, Fit::Shrink);

    // Bundle n of m and the agent's total copies.
    const QRectF foot(box.left(), box.bottom() - kFootHeight, box.width(), kFootHeight);
    p.setPen(QPen(kInk, 0.8));
    p.drawLine(foot.topLeft(), foot.topRight());
    // The foot is split at its middle: the bundle count sits in the left half and the agent's
    // total in the right half, each laid out like footValueWidth.
    const qreal half = foot.width() / 2;
    p.drawLine(QPointF(foot.left() + half, foot.top()), QPointF(foot.left() + half, foot.bottom()));
    const QRectF bn(foot.left() + kPad, foot.top(), half - 2 * kPad, foot.height());
    caption(p, QRectF(bn.left(), bn.top(), 46, bn.height()), QStringLiteral("BUNDLE"));
    p.setPen(kInk);
    line(p, QRectF(bn.left() + 46, bn.top(), bn.width() - 46, bn.height()), font(m_sizes.bundle, true),
         QStringLiteral("%1 of %2").arg(rec.text(row, SlipField::AgCurBn), rec.text(row, SlipField::AgMaxBn)),
         Qt::AlignLeft, Fit::Shrink);
    const QRectF tot(foot.left() + half + kPad, foot.top(), half - 2 * kPad, foot.height());
    caption(p, QRectF(tot.left(), tot.top(), 40, tot.height()), QStringLiteral("TOTAL"));
    p.setPen(kInk);
    line(p, QRectF(tot.left() + 40, tot.top(), tot.width() - 40, tot.height()), font(m_sizes.total, true),
         copiesText(rec.number(row, SlipField::AgMaxCp), rec.text(row, SlipField::AgMaxCp)), Qt::AlignLeft,
         Fit::Shrink);
}
