/*
 * Lays out and paints the dispatch manifest: dropping points grouped by vehicle, with a subtotal
 * per vehicle, a grand total and a closing summary of vehicles on pages of its own. buildItems
 * walks the rows once, opening a section whenever sameSection sees another vehicle, summing each
 * section's totals and measuring every item's height; paginate splits that item list into pages,
 * and paintPage draws a page's head and then its items through paintItem. m_items, m_sections and
 * m_pages are caches filled by these methods and read by the painting ones; grandTotal and
 * vehicleCount call pageCount before reading m_sections. sameSection compares each row only with
 * the first row of the current section, so rows of one vehicle that are not adjacent form separate
 * sections.
 */
#include "reports/ManifestLayout.h"

#include "reports/ReportFonts.h"
#include "reports/ReportText.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

using ReportText::caption;
using ReportText::Fit;
using ReportText::kBand;
using ReportText::kGrey;
using ReportText::kInk;
using ReportText::line;
using ReportFonts::font;

constexpr qreal kLeft = ReportText::kSheetLeft;
constexpr qreal kRight = ReportText::kSheetRight;
constexpr qreal kBodyTop = ReportText::kSheetBodyTop;
constexpr qreal kBodyBottom = ReportText::kSheetBodyBottom;

// Columns of the dropping point lines.
constexpr qreal kDropX = kLeft + 4, kDropW = 50;
// Each column starts 4 past the previous one's end, and 6 before the route: the drop code ends at
// 4 + 50 = 54 and the names start at 58.
constexpr qreal kNameX = kLeft + 58, kNameW = 164;
constexpr qreal kRouteX = kLeft + 228, kRouteW = 90;
constexpr qreal kAgentsX = kLeft + 322, kAgentsW = 36;
constexpr qreal kBundlesX = kLeft + 362, kBundlesW = 44;
constexpr qreal kCopiesX = kLeft + 410, kCopiesW = 54;
// The counts end at 464 and the returns box runs from here to kRight.
constexpr qreal kReturnsX = kLeft + 468;

// Columns of the summary; the three counts stand where they stand above.
constexpr qreal kSumCodeX = kLeft + 4, kSumCodeW = 80;
constexpr qreal kSumNameX = kLeft + 88, kSumNameW = 172;
// The points column ends at 310, left of kAgentsX at 322, so it never meets the counts.
constexpr qreal kSumDropsX = kLeft + 264, kSumDropsW = 46;

// Space above and below a dropping point or summary line, counted twice in each such item's
// height.
constexpr qreal kPad = 3;
// buildItems measures with these sizes and paintItem draws with them, so a size changed here
// changes both and the measured heights stay true.
constexpr int kHeadSize = 16;
constexpr int kMalSize = 11;
constexpr int kNameSize = 9;
constexpr int kNoteSize = 8;
constexpr int kRouteSize = 10;
constexpr int kRouteNameSize = 8;
constexpr int kCountSize = 11;

// A text's height in its column: nothing for an empty text, else its lines
// wrapped to the width.
qreal wrappedHeight(const QFont &f, const QString &text, qreal width)
{
    if (text.isEmpty())
        return 0;
    return ReportText::linesHeight(f, ReportText::wrappedLines(f, text, width));
}

// Draws a wrapped text from y and returns the y below it.
qreal wrapped(QPainter &p, qreal x, qreal y, qreal width, const QFont &f, const QString &text)
{
    if (text.isEmpty())
        return y;
    // Measured as buildItems measured it, so the block drawn fills exactly the height reserved for
    // it.
    const qreal h = wrappedHeight(f, text, width);
    line(p, QRectF(x, y, width, h), f, text, Qt::AlignLeft | Qt::AlignTop, Fit::Wrap);
    return y + h;
}

QString copiesText(double copies)
{
    // Whole numbers below the bound print without decimals, 1200.0 as "1200"; others keep up to 15
    // significant digits, 12.5 as "12.5". The bound keeps the conversion to qint64 in range.
    if (copies == std::trunc(copies) && std::fabs(copies) < 9.0e15)
        return QString::number(qint64(copies));
    return QString::number(copies, 'g', 15);
}

// The name of a section whose rows have no found vehicle; vehicle totals show it upper-cased.
const QString kNoVehicle = QStringLiteral("No vehicle");

} // namespace

// Passes the report's name, the field set and the names of the three texts paintHead reads through
// text().
ManifestLayout::ManifestLayout()
    : ReportLayout(QStringLiteral("flamanifest"), fields(),
                   {QStringLiteral("TxtSlipDate"), QStringLiteral("TxtUnit"), QStringLiteral("TxtProduct")})
{
}

const ReportFieldSet &ManifestLayout::fields()
{
    // A function-local static: built on the first call and shared by every layout after it.
    static const ReportFieldSet set(QStringLiteral("fla_manifest"),
                                    {
                                        {QStringLiteral("vehicle_code"), FieldType::Text, 15},
                                        {QStringLiteral("vehicle_name"), FieldType::Text, 100},
                                        {QStringLiteral("drop_code"), FieldType::Text, 15},
                                        {QStringLiteral("drop_mal_name"), FieldType::Text, 150},
                                        {QStringLiteral("drop_name"), FieldType::Text, 100},
                                        {QStringLiteral("drop_route"), FieldType::Text, 15},
                                        {QStringLiteral("route_name"), FieldType::Text, 100},
                                        {QStringLiteral("drop_vehicle"), FieldType::Text, 15},
                                        {QStringLiteral("drop_found"), FieldType::Int32, 0},
                                        {QStringLiteral("vehicle_found"), FieldType::Int32, 0},
                                        {QStringLiteral("agents"), FieldType::Int32, 0},
                                        {QStringLiteral("bundles"), FieldType::Int32, 0},
                                        {QStringLiteral("copies"), FieldType::Number, 0},
                                    });
    return set;
}

// Rows without a found vehicle fall into one section together whatever codes they hold; found rows
// group by vehicle code, and a found and a not-found row never share a section.
bool ManifestLayout::sameSection(int a, int b) const
{
    const ReportRecords &rec = records();
    const bool foundA = rec.number(a, ManifestField::VehicleFound) != 0;
    const bool foundB = rec.number(b, ManifestField::VehicleFound) != 0;
    if (!foundA || !foundB)
        return foundA == foundB;
    return rec.text(a, ManifestField::VehicleCode) == rec.text(b, ManifestField::VehicleCode);
}

QString ManifestLayout::sectionCode(int section) const
{
    // The first row stands for the whole section, since every row joined it by comparing with that
    // row.
    const int row = m_sections[size_t(section)].first;
    if (records().number(row, ManifestField::VehicleFound) == 0)
        return QString();
    return records().text(row, ManifestField::VehicleCode);
}

QString ManifestLayout::sectionName(int section) const
{
    const int row = m_sections[size_t(section)].first;
    if (records().number(row, ManifestField::VehicleFound) == 0)
        return kNoVehicle;
    return records().text(row, ManifestField::VehicleName);
}

// Fills m_items with, per section, a Vehicle head, its Drop lines and a VehicleTotal, then one
// GrandTotal, then the SummaryHead, one SummaryRow per section and the SummaryTotal; m_sections
// gets each section's first row and totals. Every height is measured here, so paginate needs no
// painter.
void ManifestLayout::buildItems() const
{
    const ReportRecords &rec = records();
    const int n = rec.rowCount();
    m_items.clear();
    m_sections.clear();
    // One item per row plus heads, totals and summary lines; 64 is headroom, and the vector grows
    // past it when there are more sections.
    m_items.reserve(size_t(n) + 64);

    const QFont headFont = font(kHeadSize, true);
    const QFont malFont = font(kMalSize, true);
    const QFont nameFont = font(kNameSize);
    const QFont noteFont = font(kNoteSize, true);
    const QFont routeFont = font(kRouteSize, true);
    const QFont routeNameFont = font(kRouteNameSize);
    const QFont countFont = font(kCountSize, true);
    // The least height of a dropping point or summary line, so a line with empty names still has
    // room for its counts.
    const qreal oneLine = ReportText::linesHeight(countFont, 1);

    // A vehicle's head: its code, then its name over the rest of the line.
    const auto headHeight = [&](int section) {
        const qreal codeW = ReportText::width(headFont, sectionCode(section));
        const qreal nameW = kRight - kDropX - (codeW > 0 ? codeW + 14 : 0);
        // Room for the name as a page that goes on with the section repeats it.
        const QString name = sectionName(section) + QStringLiteral("  (continued)");
        // The 10 covers the band's offsets in paintItem, where the text starts 7 below the item's
        // top and the band ends 2 above its foot; measuring with "  (continued)" keeps a repeated
        // head within the height reserved.
        return 10 + std::max(ReportText::linesHeight(headFont, 1), wrappedHeight(headFont, name, nameW));
    };

    for (int i = 0; i < n; ++i) {
        // The previous section's subtotal is pushed before the new head, so it follows that
        // section's last drop line.
        if (m_sections.empty() || !sameSection(i, m_sections.back().first)) {
            if (!m_sections.empty())
                m_items.push_back({Kind::VehicleTotal, m_sections.back().first, int(m_sections.size()) - 1, 24});
            m_sections.push_back({i, {}});
            m_items.push_back({Kind::Vehicle, i, int(m_sections.size()) - 1, headHeight(int(m_sections.size()) - 1)});
        }
        Totals &t = m_sections.back().totals;
        ++t.dropPoints;
        // Agents and bundles are cut to whole numbers row by row before they are summed; copies
        // stay fractional.
        t.agents += qint64(rec.number(i, ManifestField::Agents));
        t.bundles += qint64(rec.number(i, ManifestField::Bundles));
        t.copies += rec.number(i, ManifestField::Copies);

        const qreal names = wrappedHeight(malFont, rec.text(i, ManifestField::DropMalName), kNameW) +
                            wrappedHeight(nameFont, rec.text(i, ManifestField::DropName), kNameW);
        // A row without a found vehicle gets one note line under its names, the line paintItem
        // writes there.
        qreal note = 0;
        if (rec.number(i, ManifestField::VehicleFound) == 0)
            note = ReportText::linesHeight(noteFont, 1);
        const qreal route = wrappedHeight(routeFont, rec.text(i, ManifestField::DropRoute), kRouteW) +
                            wrappedHeight(routeNameFont, rec.text(i, ManifestField::RouteName), kRouteW);
        // The tallest column sets the height, plus kPad above and below: names 30, no note, route
        // 14 and oneLine 16 give 6 + 30 = 36.
        m_items.push_back({Kind::Drop, i, int(m_sections.size()) - 1,
                           2 * kPad + std::max({oneLine, names + note, route})});
    }
    // With no rows there is no section and no subtotal, but the grand total and summary items are
    // still pushed, and the summary lists no vehicle.
    if (!m_sections.empty())
        m_items.push_back({Kind::VehicleTotal, m_sections.back().first, int(m_sections.size()) - 1, 24});
    m_items.push_back({Kind::GrandTotal, -1, -1, 46});

    m_items.push_back({Kind::SummaryHead, -1, -1, 34});
    for (size_t s = 0; s < m_sections.size(); ++s) {
        // Summary names are measured in the plain count font, the font paintItem draws them in.
        const qreal name = wrappedHeight(font(kCountSize), sectionName(int(s)), kSumNameW);
        m_items.push_back({Kind::SummaryRow, m_sections[s].first, int(s), 2 * kPad + std::max(oneLine, name)});
    }
    m_items.push_back({Kind::SummaryTotal, -1, -1, 34});
}

ManifestLayout::Totals ManifestLayout::grandTotal() const
{
    // The count returned is not used; m_sections is read only after this call.
    pageCount();
    Totals all;
    for (const Section &s : m_sections) {
        all.dropPoints += s.totals.dropPoints;
        all.agents += s.totals.agents;
        all.bundles += s.totals.bundles;
        all.copies += s.totals.copies;
    }
    return all;
}

int ManifestLayout::vehicleCount() const
{
    pageCount();
    // Sections count where their first row has a found vehicle, so no-vehicle sections are left
    // out.
    return int(std::count_if(m_sections.cbegin(), m_sections.cend(), [this](const Section &s) {
        return records().number(s.first, ManifestField::VehicleFound) != 0;
    }));
}

// Each Page holds its first item, the head item to repeat at its top (-1 for none) and whether it
// belongs to the summary; a page ends where the next one begins. Returns the number of pages.
int ManifestLayout::paginate() const
{
    buildItems();
    m_pages.clear();
    // The first page exists even when there are no items to place on it.
    m_pages.push_back({0, -1, false});
    qreal y = kBodyTop;
    int head = -1;
    bool summary = false;
    for (size_t k = 0; k < m_items.size(); ++k) {
        const Item &item = m_items[k];
        // The summary head is placed without a height test, and y restarts below it.
        if (item.kind == Kind::SummaryHead) {
            // The summary starts a page of its own.
            summary = true;
            m_pages.push_back({int(k), -1, true});
            y = kBodyTop + item.height;
            continue;
        }
        // A section's last line takes its subtotal along, and the last
        // section's the grand total too, so no page holds the grand total
        // alone under the column heads; a head stays with its first line and
        // all that line takes along, so it never stands alone at a page's
        // foot.
        const auto keptWith = [this](size_t at) {
            qreal height = m_items[at].height;
            if (m_items[at].kind == Kind::Drop || m_items[at].kind == Kind::VehicleTotal)
                for (size_t t = at + 1; t < m_items.size()
                                        && (m_items[t].kind == Kind::VehicleTotal || m_items[t].kind == Kind::GrandTotal);
                     ++t)
                    height += m_items[t].height;
            return height;
        };
        // need is the item plus all it keeps: a section's last drop line of 30 with its subtotal
        // of 24 and the grand total of 46 needs 100.
        qreal need = keptWith(k);
        // A head adds its first line and what that line keeps, so the head moves to the next page
        // together with them.
        if (item.kind == Kind::Vehicle && k + 1 < m_items.size())
            need += keptWith(k + 1);
        // The test on y keeps an item taller than a whole body from opening empty pages one after
        // another: it is placed at the top of a page instead.
        if (y + need > kBodyBottom && y > kBodyTop) {
            const bool inSection = item.kind == Kind::Drop || item.kind == Kind::VehicleTotal;
            // A page that opens inside a section repeats that section's head; a page that opens
            // with a Vehicle item gets -1, since the head is drawn in its place.
            m_pages.push_back({int(k), inSection ? head : -1, summary});
            // The repeated head's height is counted at the page's top so the lines below fit under
            // it.
            y = kBodyTop + (inSection && head >= 0 ? m_items[size_t(head)].height : 0);
        }
        // Set after the page test, so a head moved to a new page is not also repeated there.
        if (item.kind == Kind::Vehicle)
            head = int(k);
        y += item.height;
    }
    return int(m_pages.size());
}

// Draws what every page carries: the title, slip date, unit and product, the captions of the
// columns (the summary's on summary pages) and the footer with the page number.
void ManifestLayout::paintHead(QPainter &p, int page) const
{
    const QString date = text(QStringLiteral("TxtSlipDate"));
    const QString unit = text(QStringLiteral("TxtUnit"));
    const QString product = text(QStringLiteral("TxtProduct"));
    // A page number outside m_pages is drawn with the captions of the dropping point lines.
    const bool summary = page >= 0 && size_t(page) < m_pages.size() && m_pages[size_t(page)].summary;

    p.setPen(kInk);
    line(p, QRectF(kLeft, 30, 330, 26), font(18, true), QStringLiteral("DISPATCH MANIFEST"));
    caption(p, QRectF(kRight - 160, 30, 160, 10), QStringLiteral("SLIP DATE"), Qt::AlignRight);
    line(p, QRectF(kRight - 160, 40, 160, 18), font(14, true), date, Qt::AlignRight);

    const QFont valueFont = font(13, true);
    caption(p, QRectF(kLeft, 62, 30, 18), QStringLiteral("UNIT"));
    line(p, QRectF(kLeft + 30, 62, 110, 18), valueFont, unit, Qt::AlignLeft, Fit::Shrink);
    caption(p, QRectF(kLeft + 150, 62, 50, 18), QStringLiteral("PRODUCT"));
    line(p, QRectF(kLeft + 200, 62, 150, 18), valueFont, product, Qt::AlignLeft, Fit::Shrink);

    p.setPen(QPen(kInk, 1.6));
    p.drawLine(QPointF(kLeft, 86), QPointF(kRight, 86));
    p.fillRect(QRectF(kLeft, 92, kRight - kLeft, 18), kBand);
    // Summary pages replace the drop, name and route captions with vehicle, name and points; the
    // three count captions below serve both.
    if (summary) {
        caption(p, QRectF(kSumCodeX, 92, kSumCodeW, 18), QStringLiteral("VEHICLE"));
        caption(p, QRectF(kSumNameX, 92, kSumNameW, 18), QStringLiteral("NAME"));
        caption(p, QRectF(kSumDropsX, 92, kSumDropsW, 18), QStringLiteral("POINTS"), Qt::AlignRight);
    } else {
        caption(p, QRectF(kDropX, 92, kDropW, 18), QStringLiteral("DROP"));
        caption(p, QRectF(kNameX, 92, kNameW, 18), QStringLiteral("DROPPING POINT"));
        caption(p, QRectF(kRouteX, 92, kRouteW, 18), QStringLiteral("ROUTE"));
        caption(p, QRectF(kReturnsX + 4, 92, kRight - kReturnsX - 4, 18), QStringLiteral("RETURNS"));
    }
    caption(p, QRectF(kAgentsX, 92, kAgentsW, 18), QStringLiteral("AGENTS"), Qt::AlignRight);
    caption(p, QRectF(kBundlesX, 92, kBundlesW, 18), QStringLiteral("BUNDLES"), Qt::AlignRight);
    caption(p, QRectF(kCopiesX, 92, kCopiesW, 18), QStringLiteral("COPIES"), Qt::AlignRight);

    const qreal fy = 841.89 - 34;
    p.setPen(QPen(kGrey, 0.5));
    p.drawLine(QPointF(kLeft, fy), QPointF(kRight, fy));
    p.setPen(kGrey);
    line(p, QRectF(kLeft, fy + 3, 300, 14), font(9),
         QStringLiteral("Dispatch manifest %1  %2  %3").arg(unit, product, date));
    p.setPen(kInk);
    // page counts from 0, so the first page reads "Page 1 of" the total from pageCount.
    line(p, QRectF(kRight - 160, fy + 3, 160, 14), font(10, true),
         QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount()), Qt::AlignRight);
}

// Draws one item with its top at y and returns y plus the item's measured height, so the next item
// starts where this one's reserved space ends; continued marks a head repeated at a page's top.
qreal ManifestLayout::paintItem(QPainter &p, const Item &item, qreal y, bool continued) const
{
    const ReportRecords &rec = records();
    const qreal h = item.height;
    const QFont countFont = font(kCountSize, true);
    const auto counts = [&](qreal top, qreal height, const QFont &f, qint64 agents, qint64 bundles, double copies) {
        // A count is set smaller rather than cut.
        line(p, QRectF(kAgentsX, top, kAgentsW, height), f, QString::number(agents), Qt::AlignRight, Fit::Shrink);
        line(p, QRectF(kBundlesX, top, kBundlesW, height), f, QString::number(bundles), Qt::AlignRight, Fit::Shrink);
        line(p, QRectF(kCopiesX, top, kCopiesW, height), f, copiesText(copies), Qt::AlignRight, Fit::Shrink);
    };
    p.setPen(kInk);
    switch (item.kind) {
    case Kind::Vehicle: {
        // The band starts 4 below y and ends 2 above the item's foot, inside the 10 that
        // headHeight added.
        const QRectF band(kLeft, y + 4, kRight - kLeft, h - 6);
        p.fillRect(band, QColor(240, 240, 240));
        p.setPen(QPen(kInk, 1.2));
        p.drawLine(band.topLeft(), band.topRight());
        p.setPen(kInk);
        const QFont f = font(kHeadSize, true);
        const QString code = sectionCode(item.section);
        // The same width rule as headHeight, so the name wraps over the width it was measured in.
        const qreal codeW = code.isEmpty() ? 0 : ReportText::width(f, code) + 14;
        const qreal top = band.top() + 3;
        line(p, QRectF(kDropX, top, codeW, ReportText::linesHeight(f, 1)), f, code, Qt::AlignLeft | Qt::AlignTop);
        QString name = sectionName(item.section);
        if (continued)
            name += QStringLiteral("  (continued)");
        wrapped(p, kDropX + codeW, top, kRight - kDropX - codeW, f, name);
        break;
    }
    case Kind::Drop: {
        const qreal top = y + kPad;
        const qreal first = ReportText::linesHeight(countFont, 1);
        line(p, QRectF(kDropX, top, kDropW, first), font(10, true), rec.text(item.row, ManifestField::DropCode),
             Qt::AlignLeft, Fit::Shrink);
        qreal ny = wrapped(p, kNameX, top, kNameW, font(kMalSize, true), rec.text(item.row, ManifestField::DropMalName));
        p.setPen(kGrey);
        ny = wrapped(p, kNameX, ny, kNameW, font(kNameSize), rec.text(item.row, ManifestField::DropName));
        if (rec.number(item.row, ManifestField::VehicleFound) == 0) {
            // Why the line stands under "No vehicle".
            const QString vehicle = rec.text(item.row, ManifestField::DropVehicle);
            // The first test that holds chooses the note: no drop code, then a drop that was not
            // found, then an empty vehicle setting, else the named vehicle was not found; a found
            // drop with vehicle "V9" set reads "Vehicle V9 not found".
            const QString note = rec.text(item.row, ManifestField::DropCode).isEmpty()
                                     ? QStringLiteral("No dropping point")
                                 : rec.number(item.row, ManifestField::DropFound) == 0
                                     ? QStringLiteral("Dropping point not found")
                                 : vehicle.trimmed().isEmpty() ? QStringLiteral("No vehicle set")
                                                               : QStringLiteral("Vehicle %1 not found").arg(vehicle);
            const QFont noteFont = font(kNoteSize, true);
            line(p, QRectF(kNameX, ny, kNameW, ReportText::linesHeight(noteFont, 1)), noteFont, note,
                 Qt::AlignLeft | Qt::AlignTop, Fit::Shrink);
        }
        p.setPen(kInk);
        const qreal ry = wrapped(p, kRouteX, top, kRouteW, font(kRouteSize, true), rec.text(item.row, ManifestField::DropRoute));
        p.setPen(kGrey);
        wrapped(p, kRouteX, ry, kRouteW, font(kRouteNameSize), rec.text(item.row, ManifestField::RouteName));
        p.setPen(kInk);
        // The counts stand on the first line of the row, level with the drop code, however far the
        // names run down.
        counts(top, first, countFont, qint64(rec.number(item.row, ManifestField::Agents)),
               qint64(rec.number(item.row, ManifestField::Bundles)), rec.number(item.row, ManifestField::Copies));
        // The driver writes the returns in the empty box.
        p.setPen(QPen(QColor(150, 150, 150), 0.5));
        // The returns box is one line tall, on the row's first line.
        p.drawRect(QRectF(kReturnsX + 4, top, kRight - kReturnsX - 4, first));
        p.setPen(QPen(QColor(200, 200, 200), 0.4, Qt::DotLine));
        // A dotted rule at the item's foot parts it from the next line.
        p.drawLine(QPointF(kLeft, y + h), QPointF(kRight, y + h));
        break;
    }
    case Kind::VehicleTotal: {
        // The totals summed by buildItems for this section.
        const Totals &t = m_sections[size_t(item.section)].totals;
        const QRectF band(kLeft, y + 3, kRight - kLeft, h - 5);
        p.setPen(QPen(kInk, 0.8));
        p.drawLine(QPointF(kAgentsX, band.top()), QPointF(kReturnsX, band.top()));
        const QString code = sectionCode(item.section);
        // A no-vehicle section has an empty code, so its subtotal is named by the upper-cased "No
        // vehicle".
        caption(p, QRectF(kNameX, band.top(), kAgentsX - kNameX - 8, band.height()),
                QStringLiteral("%1 TOTAL, %2 DROPPING POINTS")
                    .arg(code.isEmpty() ? kNoVehicle.toUpper() : code)
                    .arg(t.dropPoints),
                Qt::AlignRight);
        p.setPen(kInk);
        counts(band.top(), band.height(), countFont, t.agents, t.bundles, t.copies);
        break;
    }
    case Kind::GrandTotal: {
        // Summed anew from m_sections each time it is drawn.
        const Totals t = grandTotal();
        const QRectF band(kLeft, y + 8, kRight - kLeft, h - 10);
        p.setPen(QPen(kInk, 1.0));
        p.drawLine(band.topLeft(), band.topRight());
        p.drawLine(band.topLeft() + QPointF(0, 2.5), band.topRight() + QPointF(0, 2.5));
        p.setPen(kInk);
        const QRectF r(kDropX, band.top() + 4, kAgentsX - kDropX - 8, band.height() - 4);
        line(p, r, font(13, true),
             QStringLiteral("Grand total: %1 dropping points, %2 vehicles").arg(t.dropPoints).arg(vehicleCount()),
             Qt::AlignLeft, Fit::Shrink);
        counts(r.top(), r.height(), font(12, true), t.agents, t.bundles, t.copies);
        break;
    }
    case Kind::SummaryHead: {
        line(p, QRectF(kLeft, y + 4, kRight - kLeft, h - 8), font(14, true), QStringLiteral("Summary of vehicles"));
        break;
    }
    case Kind::SummaryRow: {
        // The same totals the section's subtotal shows on the body pages.
        const Totals &t = m_sections[size_t(item.section)].totals;
        const qreal top = y + kPad;
        const qreal first = ReportText::linesHeight(countFont, 1);
        line(p, QRectF(kSumCodeX, top, kSumCodeW, first), countFont, sectionCode(item.section), Qt::AlignLeft,
             Fit::Shrink);
        wrapped(p, kSumNameX, top, kSumNameW, font(kCountSize), sectionName(item.section));
        line(p, QRectF(kSumDropsX, top, kSumDropsW, first), font(kCountSize), QString::number(t.dropPoints),
             Qt::AlignRight);
        counts(top, first, font(kCountSize), t.agents, t.bundles, t.copies);
        p.setPen(QPen(QColor(200, 200, 200), 0.4, Qt::DotLine));
        p.drawLine(QPointF(kLeft, y + h), QPointF(kRight, y + h));
        break;
    }
    case Kind::SummaryTotal: {
        const Totals t = grandTotal();
        const QRectF band(kLeft, y + 6, kRight - kLeft, h - 8);
        p.setPen(QPen(kInk, 1.0));
        p.drawLine(band.topLeft(), band.topRight());
        p.setPen(kInk);
        line(p, QRectF(kSumCodeX, band.top(), kSumDropsX - kSumCodeX, band.height()), font(12, true),
             QStringLiteral("Total, %1 vehicles").arg(vehicleCount()), Qt::AlignLeft, Fit::Shrink);
        line(p, QRectF(kSumDropsX, band.top(), kSumDropsW, band.height()), font(12, true),
             QString::number(t.dropPoints), Qt::AlignRight);
        counts(band.top(), band.height(), font(12, true), t.agents, t.bundles, t.copies);
        break;
    }
    }
    return y + h;
}

// paintHead runs for any page number, so a page outside m_pages shows its head and footer with an
// empty body.
void ManifestLayout::paintPage(QPainter &p, int page) const
{
    paintHead(p, page);
    if (page < 0 || size_t(page) >= m_pages.size())
        return;
    const Page &pg = m_pages[size_t(page)];
    qreal y = kBodyTop;
    // A repeated head is drawn with "  (continued)" before the page's own items.
    if (pg.vehicleItem >= 0)
        y = paintItem(p, m_items[size_t(pg.vehicleItem)], y, true);
    // The items run up to the next page's first item, or to the end of m_items on the last page.
    const size_t end = size_t(page + 1) < m_pages.size() ? size_t(m_pages[size_t(page) + 1].first) : m_items.size();
    for (size_t k = size_t(pg.first); k < end; ++k)
        y = paintItem(p, m_items[k], y, false);
}
