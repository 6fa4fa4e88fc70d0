#include "reports/SlipLayout.h"

#include "reports/ReportFonts.h"
#include "reports/ReportText.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

namespace {

using ReportText::caption;
using ReportText::kBand;
using ReportText::kGrey;
using ReportText::kInk;

// Names on a slip are set smaller rather than cut.
void line(QPainter &p, const QRectF &r, const QFont &font, const QString &text, int align = Qt::AlignLeft)
{
    ReportText::line(p, r, font, text, align, ReportText::Fit::Shrink);
}

const QString &layoutName(SlipLayout::Variant v)
{
    static const QString names[] = {QStringLiteral("frmRptDaily"), QStringLiteral("frmRptBlankDaily"),
                                    QStringLiteral("frmRptDailyEng")};
    return names[v];
}

QStringList layoutTexts(SlipLayout::Variant v)
{
    if (v == SlipLayout::Malayalam)
        return {QStringLiteral("TxtSlipDate"), QStringLiteral("TxtVehicleName"), QStringLiteral("TxtProductCode")};
    return {QStringLiteral("TxtSlipDate")};
}

constexpr qreal kPageMargin = 14.0;
constexpr qreal kCellInset = 5.0;
constexpr qreal kPad = 9.0;
constexpr qreal kHeadHeight = 25.0;
constexpr qreal kFootHeight = 30.0;
constexpr qreal kCopiesWidth = 84.0;

} // namespace

SlipLayout::SlipLayout(Variant variant)
    : ReportLayout(layoutName(variant), ReportFieldSet::flaSlip(), layoutTexts(variant))
    , m_variant(variant)
{
}

int SlipLayout::paginate() const
{
    const int rows = records().rowCount();
    return rows == 0 ? 1 : (rows + kSlipsPerPage - 1) / kSlipsPerPage;
}

void SlipLayout::paintPage(QPainter &p, int page) const
{
    const QSizeF size = pageSize();
    const qreal cellW = (size.width() - 2 * kPageMargin) / kColumns;
    const qreal cellH = (size.height() - 2 * kPageMargin) / kRows;

    // Cut lines between the slips.
    QPen cut(QColor(150, 150, 150), 0.5, Qt::DashLine);
    p.setPen(cut);
    for (int c = 1; c < kColumns; ++c)
        p.drawLine(QPointF(kPageMargin + c * cellW, kPageMargin), QPointF(kPageMargin + c * cellW, size.height() - kPageMargin));
    for (int r = 1; r < kRows; ++r)
        p.drawLine(QPointF(kPageMargin, kPageMargin + r * cellH), QPointF(size.width() - kPageMargin, kPageMargin + r * cellH));

    const int first = page * kSlipsPerPage;
    const int last = std::min(records().rowCount(), first + kSlipsPerPage);
    for (int row = first; row < last; ++row) {
        const int i = row - first;
        // Down the first column, then the second, as the slips are cut in stacks.
        const int col = i / kRows;
        const int r = i % kRows;
        const QRectF cell(kPageMargin + col * cellW, kPageMargin + r * cellH, cellW, cellH);
        paintSlip(p, cell.adjusted(kCellInset, kCellInset, -kCellInset, -kCellInset), row);
    }
}

void SlipLayout::paintHead(QPainter &p, const QRectF &band) const
{
    const QRectF in = band.adjusted(kPad, 0, -kPad, 0);
    const QString date = text(QStringLiteral("TxtSlipDate"));
    p.setPen(kInk);
    const QFont dateFont = ReportFonts::latin(12, true);
    const qreal dateW = QFontMetricsF(dateFont).horizontalAdvance(date) + 4;
    const QRectF dateRect(in.right() - dateW, in.top(), dateW, in.height());
    line(p, dateRect, dateFont, date, Qt::AlignRight);
    const QRectF left(in.left(), in.top(), in.width() - dateW - 6, in.height());

    switch (m_variant) {
    case Malayalam: {
        const QString product = text(QStringLiteral("TxtProductCode"));
        const QFont pf = ReportFonts::latin(13, true);
        const qreal pw = QFontMetricsF(pf).horizontalAdvance(product) + 10;
        line(p, QRectF(left.left(), left.top(), pw, left.height()), pf, product);
        line(p, QRectF(left.left() + pw, left.top(), left.width() - pw, left.height()), ReportFonts::malayalam(10),
             text(QStringLiteral("TxtVehicleName")));
        break;
    }
    case Blank: {
        caption(p, QRectF(left.left(), left.top(), 44, left.height()), QStringLiteral("VEHICLE"));
        p.setPen(QPen(kGrey, 0.6));
        const qreal y = left.bottom() - 7;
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
    // English slips set their names in the Latin face unless a name is
    // written in Malayalam after all.
    const bool malayalamText = m_variant != English;
    auto field = [&](int f, int size, bool bold) {
        const QString value = rec.text(row, f);
        return std::pair{malayalamText ? ReportFonts::malayalam(size, bold) : ReportFonts::forText(value, size, bold),
                         value};
    };

    // Frame and head band.
    QPainterPath frame;
    frame.addRoundedRect(box, 5, 5);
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

    const QRectF body(box.left() + kPad, box.top() + kHeadHeight + 6, box.width() - 2 * kPad,
                      box.height() - kHeadHeight - kFootHeight - 10);
    const qreal leftW = body.width() - kCopiesWidth - 8;
    qreal y = body.top();
    p.setPen(kInk);

    // Agent code, name and place beside the copies of this bundle.
    caption(p, QRectF(body.left(), y, leftW, 9), QStringLiteral("AGENT"));
    line(p, QRectF(body.left(), y + 8, leftW, 30), ReportFonts::latin(26, true), rec.text(row, SlipField::AgCode));
    {
        const auto [nameFont, name] = field(SlipField::AgName, 18, true);
        line(p, QRectF(body.left(), y + 40, leftW, 24), nameFont, name);
        const auto [locFont, loc] = field(SlipField::AgLoc, 13, false);
        line(p, QRectF(body.left(), y + 64, leftW, 18), locFont, loc);
    }

    const QRectF copies(body.right() - kCopiesWidth, y + 2, kCopiesWidth, 78);
    p.setPen(QPen(kInk, 1.6));
    p.drawRoundedRect(copies, 3, 3);
    caption(p, QRectF(copies.left(), copies.top() + 4, copies.width(), 9), QStringLiteral("COPIES"), Qt::AlignHCenter);
    p.setPen(kInk);
    line(p, QRectF(copies.left() + 2, copies.top() + 16, copies.width() - 4, 56), ReportFonts::latin(38, true),
         rec.text(row, SlipField::AgCurCp), Qt::AlignHCenter);

    y += 88;
    p.setPen(QPen(QColor(170, 170, 170), 0.5));
    p.drawLine(QPointF(body.left(), y), QPointF(body.right(), y));
    y += 3;
    p.setPen(kInk);
    const qreal labelW = 50;
    caption(p, QRectF(body.left(), y, labelW, 19), QStringLiteral("DROP"));
    {
        const auto [dropFont, drop] = field(SlipField::AgDrPt, 12, false);
        line(p, QRectF(body.left() + labelW, y, body.width() - labelW, 19), dropFont, drop);
    }
    y += 19;
    caption(p, QRectF(body.left(), y, labelW, 17), QStringLiteral("ROUTE"));
    line(p, QRectF(body.left() + labelW, y, body.width() - labelW, 17),
         ReportFonts::forText(rec.text(row, SlipField::AgRoute), 11), rec.text(row, SlipField::AgRoute));

    // Bundle n of m and the agent's total copies.
    const QRectF foot(box.left(), box.bottom() - kFootHeight, box.width(), kFootHeight);
    p.setPen(QPen(kInk, 0.8));
    p.drawLine(foot.topLeft(), foot.topRight());
    const qreal half = foot.width() / 2;
    p.drawLine(QPointF(foot.left() + half, foot.top()), QPointF(foot.left() + half, foot.bottom()));
    const QRectF bn(foot.left() + kPad, foot.top(), half - 2 * kPad, foot.height());
    caption(p, QRectF(bn.left(), bn.top(), 46, bn.height()), QStringLiteral("BUNDLE"));
    p.setPen(kInk);
    line(p, QRectF(bn.left() + 46, bn.top(), bn.width() - 46, bn.height()), ReportFonts::latin(15, true),
         QStringLiteral("%1 of %2").arg(rec.text(row, SlipField::AgCurBn), rec.text(row, SlipField::AgMaxBn)));
    const QRectF tot(foot.left() + half + kPad, foot.top(), half - 2 * kPad, foot.height());
    caption(p, QRectF(tot.left(), tot.top(), 40, tot.height()), QStringLiteral("TOTAL"));
    p.setPen(kInk);
    line(p, QRectF(tot.left() + 40, tot.top(), tot.width() - 40, tot.height()), ReportFonts::latin(15, true),
         QStringLiteral("%1 copies").arg(rec.text(row, SlipField::AgMaxCp)));
}
