#pragma once

#include "reports/ReportLayout.h"

#include <vector>

// Positions in the manifest's rows: one row per dropping point of the set,
// as ReportStatements::manifest returns them.
namespace ManifestField {
enum : int {
    VehicleCode,
    VehicleName,
    DropCode,
    DropMalName,
    DropName,
    DropRoute,
    RouteName,
    DropVehicle, // the dropping point's vehicle code, found or not
    DropFound,   // 1 when the dropping point exists
    VehicleFound, // 1 when its vehicle exists
    Agents,
    Bundles,
    Copies
};
}

// The dispatch manifest of a unit and product: one section per vehicle in
// the order the rows arrive (vehicle code), its code and name in large print,
// one line per dropping point (Malayalam and English names, route, agents,
// bundles, copies and an empty Returns column), a subtotal per vehicle; the
// rows of missing dropping points or vehicles under "No vehicle"; a grand
// total; then a summary of every vehicle on a page of its own. Page head and
// foot as on the trip sheet. A page that starts inside a section repeats its
// head; long names wrap, never cut.
class ManifestLayout : public ReportLayout
{
public:
    ManifestLayout();

    static const ReportFieldSet &fields();

    // What the sheet's totals add up; the agents of a line are the distinct
    // agent codes of its bundle rows, and the totals are sums of the lines.
    struct Totals
    {
        int dropPoints = 0;
        qint64 agents = 0;
        qint64 bundles = 0;
        double copies = 0;
    };
    Totals grandTotal() const;
    int vehicleCount() const; // vehicles found, "No vehicle" not among them

protected:
    int paginate() const override;
    void paintPage(QPainter &painter, int page) const override;

private:
    enum class Kind : quint8 { Vehicle, Drop, VehicleTotal, GrandTotal, SummaryHead, SummaryRow, SummaryTotal };
    struct Item
    {
        Kind kind;
        int row;     // the line's row, or the section's first row
        int section; // index into m_sections, or -1
        qreal height;
    };
    struct Section
    {
        int first; // first row
        Totals totals;
    };
    struct Page
    {
        int first;       // first item
        int vehicleItem; // section head to repeat, or -1
        bool summary;    // the summary's columns in the head
    };

    void buildItems() const;
    bool sameSection(int a, int b) const;
    QString sectionCode(int section) const;
    QString sectionName(int section) const;
    qreal paintItem(QPainter &p, const Item &item, qreal y, bool continued) const;
    void paintHead(QPainter &p, int page) const;

    mutable std::vector<Item> m_items;
    mutable std::vector<Section> m_sections;
    mutable std::vector<Page> m_pages;
};
