/*
 * Builds and paints a route-wise trip sheet from the record rows. buildItems turns the rows, in
 * the order they arrive, into a flat list of items: route bands, dropping-point headings, agent
 * lines, and drop, route and grand totals. paginate walks that list, adding each item's height to
 * the heights of the items that must stay with it, and records in m_pages the item each page
 * starts at and the route and drop headings that page repeats. paintPage draws the head and foot
 * through paintHead, then the repeated headings with continued set, then its slice of items
 * through paintItem. Painting relies on m_items, m_pages, m_nameW and m_agents from the last
 * paginate.
 */
#include "reports/TripSheetLayout.h"

#include "reports/ReportFonts.h"
#include "reports/ReportText.h"

#include <QPainter>

#include <algorithm>

namespace {

using ReportText::caption;
using ReportText::kBand;
using ReportText::kGrey;
using ReportText::kInk;
using ReportText::line;
using ReportText::Fit;
using ReportFonts::font;

constexpr qreal kLeft = ReportText::kSheetLeft;
constexpr qreal kRight = ReportText::kSheetRight;
constexpr qreal kBodyTop = ReportText::kSheetBodyTop;
constexpr qreal kBodyBottom = ReportText::kSheetBodyBottom;

// Columns.
constexpr qreal kSlX = kLeft + 4, kSlW = 26;
constexpr qreal kCodeX = kLeft + 34, kCodeW = 66;
constexpr qreal kNameX = kLeft + 104, kNameW = 284;
constexpr qreal kBundlesX = kLeft + 392, kBundlesW = 50;
constexpr qreal kSignX = kLeft + 456;

qreal advance(const QFont &f, const QString &s)
{
    return ReportText::width(f, s);
}

constexpr int kAgentSize = 11;
// An agent's name and place take up to this many lines before they are set
// smaller, and only then cut.
constexpr int kAgentLines = 3;
// One static font is used both to measure the widest count in buildItems and to draw each count in
// paintItem, so the width measured is the width drawn.
const QFont &bundlesFont()
{
    static const QFont f = font(12, true);
    return f;
}

// A dropping point's heading: its code, the Malayalam name, the English name
// in brackets and the priority. The names share one line when it holds
// them; otherwise the Malayalam name wraps over the line's width and the
// English one follows below it, wrapped too, so neither is ever cut.
struct DropHeading
{
    QString code, mal, name, prio;
    // from is the x where the names start, avail is the width up to the priority caption, and
    // prioW is the caption's width plus a 12-point gap.
    qreal from = 0, avail = 0, prioW = 0;
    int malLines = 1, nameLines = 0; // nameLines 0: the names share the line

    static QFont codeFont() { return font(11, true); }
    static QFont malFont() { return font(12, true); }
    static QFont nameFont() { return font(10); }

    // buildItems builds a heading for its extraHeight; paintItem builds a heading again from the
    // same row to draw it.
    DropHeading(const ReportRecords &rec, int row, bool continued)
        : code(rec.text(row, RouteField::AgentDropCode))
        , mal(rec.text(row, RouteField::AgentMalName))
        , name(rec.text(row, RouteField::DropName))
        , prio(rec.text(row, RouteField::DropPriority))
    {
        if (!name.isEmpty())
            name = QStringLiteral("(%1)").arg(name);
        if (continued)
            name += QStringLiteral("  continued");
        if (!prio.isEmpty())
            prio = QStringLiteral("PRIORITY %1").arg(prio);
        prioW = prio.isEmpty() ? 0 : advance(font(7, true), prio) + 12;
        // The names start after the code column or after the code plus 10, whichever is further
        // right. Example: a code 40 wide gives kCodeX + max(66, 50) = kCodeX + 66.
        from = kCodeX + std::max(kCodeW, advance(codeFont(), code) + 10);
        avail = kRight - prioW - from;
        const qreal malW = mal.isEmpty() ? 0 : advance(malFont(), mal) + 10;
        // When both names fit on the first line, malLines stays 1 and nameLines stays 0, which
        // selects the shared-line form.
        if (malW + advance(nameFont(), name) <= avail)
            return;
        malLines = mal.isEmpty() ? 0 : ReportText::wrappedLines(malFont(), mal, avail);
        nameLines = name.isEmpty() ? 0 : ReportText::wrappedLines(nameFont(), name, avail);
        // If wrapping still gives one line in all, the shared-line form is kept, so nameLines is
        // not 0 with nothing to place below.
        if (malLines + nameLines <= 1) {
            malLines = 1;
            nameLines = 0;
        }
    }

    // What the lines after the first add to the heading's height.
    qreal extraHeight() const
    {
        if (nameLines == 0)
            return 0;
        const qreal text = (malLines > 0 ? ReportText::linesHeight(malFont(), malLines) : 0)
                         + (nameLines > 0 ? ReportText::linesHeight(nameFont(), nameLines) : 0);
        // The base Drop height already holds one Malayalam line, so only the excess of both blocks
        // is added, and that excess is never negative.
        return std::max(0.0, text - ReportText::linesHeight(malFont(), 1));
    }
};

} // namespace

TripSheetLayout::TripSheetLayout()
    : ReportLayout(QStringLiteral("flaroutewise"), ReportFieldSet::flaRoutewise(), {QStringLiteral("TxtTripDate")})
{
}

// Base heights per kind. A grown agent line or drop heading adds its extra height in height(const
// Item &).
qreal TripSheetLayout::height(Kind kind)
{
    switch (kind) {
    case Kind::Route: return 26;
    case Kind::Drop: return 21;
    case Kind::Agent: return 17;
    case Kind::DropTotal: return 19;
    case Kind::RouteTotal: return 24;
    case Kind::GrandTotal: return 34;
    }
    // Reached only for a value outside the enum.
    return 0;
}

qreal TripSheetLayout::height(const Item &item)
{
    if (item.kind == Kind::Agent && item.lines > 1)
        return height(Kind::Agent) + (item.lines - 1) * ReportText::linesHeight(font(kAgentSize), 1);
    return height(item.kind) + item.extra;
}

void TripSheetLayout::buildItems() const
{
    const ReportRecords &rec = records();
    const int n = rec.rowCount();
    m_items.clear();
    // Each row gives exactly one agent line, so the agent count for the grand total is the row
    // count.
    m_agents = n;

    // Lines in the order the rows arrive (drop priority, then agent code): a
    // route band starts wherever the route changes from one line to the
    // next, a dropping point wherever the dropping point changes.
    auto routeOf = [&rec](int i) {
        return std::pair{rec.text(i, RouteField::DropRoute), rec.text(i, RouteField::EditionName)};
    };
    const QFont nameFont = font(kAgentSize);
    // The name and place take the row up to the widest bundle count of the
    // sheet, so the column is one width on every page.
    qreal bundlesW = 0;
    for (int i = 0; i < n; ++i)
        bundlesW = std::max(bundlesW, advance(bundlesFont(), rec.text(i, RouteField::AgentMaxBundles)));
    // Example: if the widest count is 20 wide, the width is (kBundlesX - kNameX) + 50 - 20 - 10 =
    // 288 + 20 = 308.
    m_nameW = kBundlesX + kBundlesW - bundlesW - 10 - kNameX;
    m_items.reserve(size_t(n) * 2 + 4);
    int line = 0, dropTotal = 0, routeTotal = 0, grand = 0;
    // -1 means no group is open yet.
    int routeRow = -1, dropRow = -1;
    for (int i = 0; i < n; ++i) {
        // A route is the pair of route code and edition name, so a change in either starts a new
        // band. The first row always starts one.
        const bool newRoute = routeRow < 0 || routeOf(i) != routeOf(routeRow);
        // A new route forces a new drop, so dropRow is read only once a route is open, and by then
        // it is set.
        const bool newDrop = newRoute || rec.text(i, RouteField::AgentDropCode) != rec.text(dropRow, RouteField::AgentDropCode);
        // The open groups are closed before new headings, drop total first and then route total.
        // Each total carries its group's first row for its caption.
        if (newDrop && dropRow >= 0)
            m_items.push_back({Kind::DropTotal, dropRow, dropTotal});
        if (newRoute && routeRow >= 0)
            m_items.push_back({Kind::RouteTotal, routeRow, routeTotal});
        if (newRoute) {
            m_items.push_back({Kind::Route, i, 0});
            routeRow = i;
            routeTotal = 0;
        }
        if (newDrop) {
            // extra is measured without the continued suffix.
            m_items.push_back({Kind::Drop, i, 0, 1, qreal(DropHeading(rec, i, false).extraHeight())});
            dropRow = i;
            dropTotal = 0;
        }
        // The bundle count is truncated to int before it is added to the three running totals.
        const int bundles = int(rec.number(i, RouteField::AgentMaxBundles));
        // A name too long for its width wraps, the row growing with it.
        const QString name = rec.text(i, RouteField::AgentName);
        // Name lines are kept between 1 and kAgentLines, so a longer name is cut at three lines in
        // paintItem.
        const auto lines = quint8(std::clamp(ReportText::wrappedLines(nameFont, name, m_nameW), 1, kAgentLines));
        // line numbers run across the whole sheet and do not restart per group.
        m_items.push_back({Kind::Agent, i, ++line, lines});
        dropTotal += bundles;
        routeTotal += bundles;
        grand += bundles;
    }
    if (dropRow >= 0)
        m_items.push_back({Kind::DropTotal, dropRow, dropTotal});
    if (routeRow >= 0)
        m_items.push_back({Kind::RouteTotal, routeRow, routeTotal});
    // The grand total is always added, with row -1, so even an empty record set gives one item and
    // one page.
    m_items.push_back({Kind::GrandTotal, -1, grand});
}

int TripSheetLayout::paginate() const
{
    buildItems();
    m_pages.clear();
    // The first page always starts at item 0 with no repeated headings.
    m_pages.push_back({0, -1, -1});
    qreal y = kBodyTop;
    int route = -1, drop = -1;
    for (size_t k = 0; k < m_items.size(); ++k) {
        const Item &item = m_items[k];
        qreal need = height(item);
        // A heading stays with the line after it.
        if ((item.kind == Kind::Route || item.kind == Kind::Drop) && k + 1 < m_items.size())
            need += height(m_items[k + 1]);
        if (item.kind == Kind::Route && k + 2 < m_items.size())
            need += height(m_items[k + 2]);
        // The last line of a group takes its totals along to the next page.
        if (item.kind == Kind::Agent)
            for (size_t t = k + 1; t < m_items.size() && m_items[t].kind != Kind::Route &&
                                   m_items[t].kind != Kind::Drop && m_items[t].kind != Kind::Agent;
                 ++t)
                need += height(m_items[t]);
        // y > kBodyTop keeps an item that is too tall for an empty page on the page it starts,
        // instead of opening empty pages without end.
        if (y + need > kBodyBottom && y > kBodyTop) {
            // A route is open unless this item starts a new one or is the grand total. A drop is
            // open only inside an open route, and not when this item starts a new drop or is the
            // route total after the drop's close.
            const bool inRoute = item.kind != Kind::Route && item.kind != Kind::GrandTotal && route >= 0;
            const bool inDrop = inRoute && item.kind != Kind::Drop && item.kind != Kind::RouteTotal && drop >= 0;
            m_pages.push_back({int(k), inRoute ? route : -1, inDrop ? drop : -1});
            y = kBodyTop;
            // The new page's y starts below the repeated headings, using the drop item's full
            // height, including extra.
            if (inRoute)
                y += height(Kind::Route);
            if (inDrop)
                y += height(m_items[size_t(drop)]);
        }
        // The open route and drop are recorded after the break check, so a heading that starts a
        // page is not repeated above itself.
        if (item.kind == Kind::Route)
            route = int(k);
        if (item.kind == Kind::Drop)
            drop = int(k);
        y += height(item);
    }
    return int(m_pages.size());
}

void TripSheetLayout::paintHead(QPainter &p, int page) const
{
    const ReportRecords &rec = records();
    // Vehicle code and name come from the first row; with no records they stay empty.
    const QString vehicleCode = rec.isEmpty() ? QString() : rec.text(0, RouteField::DropVeh);
    const QString vehicleName = rec.isEmpty() ? QString() : rec.text(0, RouteField::VehicleName);
    const QString date = text(QStringLiteral("TxtTripDate"));

    p.setPen(kInk);
    line(p, QRectF(kLeft, 30, 330, 26), font(18, true), QStringLiteral("ROUTE-WISE TRIP SHEET"));
    caption(p, QRectF(kRight - 160, 30, 160, 10), QStringLiteral("TRIP DATE"), Qt::AlignRight);
    line(p, QRectF(kRight - 160, 40, 160, 18), font(14, true), date, Qt::AlignRight);

    caption(p, QRectF(kLeft, 62, 50, 18), QStringLiteral("VEHICLE"));
    const QFont codeFont = font(13, true);
    line(p, QRectF(kLeft + 50, 62, 120, 18), codeFont, vehicleCode);
    // The vehicle name follows the code at the code's width plus 12.
    const qreal cw = advance(codeFont, vehicleCode) + 12;
    line(p, QRectF(kLeft + 50 + cw, 62, kRight - kLeft - 50 - cw, 18), font(13), vehicleName);

    p.setPen(QPen(kInk, 1.6));
    p.drawLine(QPointF(kLeft, 86), QPointF(kRight, 86));
    p.fillRect(QRectF(kLeft, 92, kRight - kLeft, 18), kBand);
    caption(p, QRectF(kSlX, 92, kSlW, 18), QStringLiteral("SL."));
    caption(p, QRectF(kCodeX, 92, kCodeW, 18), QStringLiteral("AGENT"));
    caption(p, QRectF(kNameX, 92, kNameW, 18), QStringLiteral("NAME AND PLACE"));
    caption(p, QRectF(kBundlesX, 92, kBundlesW, 18), QStringLiteral("BUNDLES"), Qt::AlignRight);
    caption(p, QRectF(kSignX, 92, kRight - kSignX, 18), QStringLiteral("RECEIVED BY"));

    // Foot.
    const qreal fy = 841.89 - 34;
    p.setPen(QPen(kGrey, 0.5));
    p.drawLine(QPointF(kLeft, fy), QPointF(kRight, fy));
    p.setPen(kGrey);
    line(p, QRectF(kLeft, fy + 3, 300, 14), font(9),
         QStringLiteral("Trip sheet %1  %2").arg(vehicleCode, date));
    p.setPen(kInk);
    line(p, QRectF(kRight - 160, fy + 3, 160, 14), font(10, true),
         QStringLiteral("Page %1 of %2").arg(page + 1).arg(pageCount()), Qt::AlignRight);
}

// Returns the item's bottom, so the calls in paintPage chain from one item to the next.
qreal TripSheetLayout::paintItem(QPainter &p, const Item &item, qreal y, bool continued) const
{
    const ReportRecords &rec = records();
    const qreal h = height(item);
    p.setPen(kInk);
    switch (item.kind) {
    case Kind::Route: {
        const QRectF band(kLeft, y + 4, kRight - kLeft, h - 6);
        p.fillRect(band, QColor(240, 240, 240));
        p.setPen(QPen(kInk, 0.8));
        p.drawLine(band.topLeft(), band.topRight());
        caption(p, QRectF(kSlX, band.top(), 36, band.height()), QStringLiteral("ROUTE"));
        const QFont cf = font(12, true);
        const QString code = rec.text(item.row, RouteField::DropRoute);
        const qreal cx = kSlX + 38;
        p.setPen(kInk);
        line(p, QRectF(cx, band.top(), kNameX - cx + 60, band.height()), cf, code);
        // The route name starts at kNameX, or further right when the code is wider than that
        // space.
        const qreal cw = std::max(kNameX - cx, advance(cf, code) + 12);
        QString name = rec.text(item.row, RouteField::EditionName);
        if (continued)
            name += QStringLiteral("  (continued)");
        line(p, QRectF(cx + cw, band.top(), kRight - cx - cw - 4, band.height()), font(12, true),
             name);
        break;
    }
    case Kind::Drop: {
        // r starts 14 left of the code column, and the bullet sits at r.left + 5 in that margin.
        const QRectF r(kCodeX - 14, y + 2, kRight - kCodeX + 14, h - 2);
        // Code, bullet and priority stand on the first line.
        const qreal first = height(Kind::Drop) - 2;
        const DropHeading d(rec, item.row, continued);
        p.setBrush(kInk);
        p.drawEllipse(QPointF(r.left() + 5, r.top() + first / 2), 2.2, 2.2);
        p.setBrush(Qt::NoBrush);
        line(p, QRectF(kCodeX, r.top(), kCodeW, first), DropHeading::codeFont(), d.code);
        if (!d.prio.isEmpty())
            caption(p, QRectF(kRight - d.prioW, r.top(), d.prioW, first), d.prio, Qt::AlignRight);
        // Shared-line form: the Malayalam name at its own width plus 10, then the English name in
        // grey in the rest of avail.
        if (d.nameLines == 0) {
            const qreal malW = d.mal.isEmpty() ? 0 : advance(DropHeading::malFont(), d.mal) + 10;
            line(p, QRectF(d.from, r.top(), malW, first), DropHeading::malFont(), d.mal);
            p.setPen(kGrey);
            line(p, QRectF(d.from + malW, r.top(), d.avail - malW, first), DropHeading::nameFont(), d.name);
            break;
        }
        // The first Malayalam line is placed so that it sits centered on the heading's first line.
        const qreal top = r.top() + (first - ReportText::linesHeight(DropHeading::malFont(), 1)) / 2;
        qreal below = top;
        if (d.malLines > 0)
            below = line(p, QRectF(d.from, top, d.avail, ReportText::linesHeight(DropHeading::malFont(), d.malLines)),
                         DropHeading::malFont(), d.mal, Qt::AlignLeft | Qt::AlignTop, Fit::Wrap);
        p.setPen(kGrey);
        line(p, QRectF(d.from, below, d.avail, r.bottom() - below), DropHeading::nameFont(), d.name,
             Qt::AlignLeft | Qt::AlignTop, Fit::Wrap);
        break;
    }
    case Kind::Agent: {
        const QRectF r(kLeft, y, kRight - kLeft, h);
        // The other columns stand on the name's first line.
        const qreal first = height(Kind::Agent);
        // For an agent item, value is the running line number.
        line(p, QRectF(kSlX, r.top(), kSlW, first), font(9), QString::number(item.value));
        line(p, QRectF(kCodeX, r.top(), kCodeW, first), font(11, true), rec.text(item.row, RouteField::AgentCode),
             Qt::AlignLeft, Fit::Shrink);
        const QFont nameFont = font(kAgentSize);
        const qreal top = r.top() + (first - ReportText::linesHeight(nameFont, 1)) / 2;
        // The name's rectangle holds exactly item.lines lines, the count buildItems also used for
        // the row's height.
        line(p, QRectF(kNameX, top, m_nameW, ReportText::linesHeight(nameFont, item.lines)), nameFont,
             rec.text(item.row, RouteField::AgentName), Qt::AlignLeft | Qt::AlignTop, Fit::WrapCut);
        line(p, QRectF(kBundlesX, r.top(), kBundlesW, first), bundlesFont(),
             rec.text(item.row, RouteField::AgentMaxBundles), Qt::AlignRight);
        p.setPen(QPen(QColor(190, 190, 190), 0.4, Qt::DotLine));
        p.drawLine(QPointF(kSignX, r.bottom() - 3), QPointF(kRight, r.bottom() - 3));
        break;
    }
    case Kind::DropTotal: {
        const QString code = rec.text(item.row, RouteField::AgentDropCode);
        p.setPen(QPen(kInk, 0.6));
        p.drawLine(QPointF(kBundlesX + 10, y + 2), QPointF(kBundlesX + kBundlesW, y + 2));
        // The caption is right-aligned, ending 8 points before the bundle column, so it reads into
        // the total.
        caption(p, QRectF(kNameX, y + 2, kBundlesX - kNameX - 8, h - 4), QStringLiteral("BUNDLES AT %1").arg(code),
                Qt::AlignRight);
        p.setPen(kInk);
        line(p, QRectF(kBundlesX, y + 2, kBundlesW, h - 4), font(12, true), QString::number(item.value),
             Qt::AlignRight);
        break;
    }
    case Kind::RouteTotal: {
        const QRectF band(kLeft, y + 2, kRight - kLeft, h - 6);
        p.setPen(QPen(kInk, 0.9));
        p.drawLine(band.topLeft(), band.topRight());
        caption(p, QRectF(kNameX, band.top(), kBundlesX - kNameX - 8, band.height()),
                QStringLiteral("ROUTE %1 TOTAL").arg(rec.text(item.row, RouteField::DropRoute)), Qt::AlignRight);
        p.setPen(kInk);
        line(p, QRectF(kBundlesX, band.top(), kBundlesW, band.height()), font(13, true),
             QString::number(item.value), Qt::AlignRight);
        break;
    }
    case Kind::GrandTotal: {
        const QRectF band(kLeft, y + 6, kRight - kLeft, h - 8);
        p.setPen(QPen(kInk, 1.0));
        p.drawLine(band.topLeft(), band.topRight());
        p.drawLine(band.topLeft() + QPointF(0, 2.5), band.topRight() + QPointF(0, 2.5));
        line(p, QRectF(kCodeX, band.top() + 3, 250, band.height() - 3), font(12, true),
             QStringLiteral("Total for the vehicle: %1 agents").arg(m_agents));
        caption(p, QRectF(kNameX, band.top() + 3, kBundlesX - kNameX - 8, band.height() - 3),
                QStringLiteral("BUNDLES"), Qt::AlignRight);
        p.setPen(kInk);
        line(p, QRectF(kBundlesX - 20, band.top() + 3, kBundlesW + 20, band.height() - 3), font(15, true),
             QString::number(item.value), Qt::AlignRight);
        break;
    }
    }
    return y + h;
}

void TripSheetLayout::paintPage(QPainter &p, int page) const
{
    // The head and foot are painted even for a page index outside m_pages.
    paintHead(p, page);
    if (page < 0 || size_t(page) >= m_pages.size())
        return;
    const Page &pg = m_pages[size_t(page)];
    qreal y = kBodyTop;
    // The repeated headings are painted with continued set and move y down before the page's own
    // items.
    if (pg.routeItem >= 0)
        y = paintItem(p, m_items[size_t(pg.routeItem)], y, true);
    if (pg.dropItem >= 0)
        y = paintItem(p, m_items[size_t(pg.dropItem)], y, true);
    // A page ends at the next page's first item, or at the end of the list for the last page.
    const size_t end = size_t(page + 1) < m_pages.size() ? size_t(m_pages[size_t(page) + 1].first) : m_items.size();
    for (size_t k = size_t(pg.first); k < end; ++k)
        y = paintItem(p, m_items[k], y, false);
}
