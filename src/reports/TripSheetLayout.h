#pragma once

#include "reports/ReportLayout.h"

#include <vector>

// The route-wise trip sheet (flaroutewise) on the fla_routewise rows: one
// line per agent in the order the rows arrive (drop priority, then agent
// code), in a route band that starts whenever the route changes and under a
// heading whenever the dropping point changes, with bundle totals per
// dropping point, per route band and for the vehicle, the vehicle and trip
// date in every page head and "Page x of y" at the foot. A page that starts
// inside a group repeats the group's heading; a name too long for its column
// wraps, up to three lines, in the width the row leaves before the bundle
// count, and a dropping point's names wrap under its heading.
class TripSheetLayout : public ReportLayout
{
public:
    TripSheetLayout();

protected:
    int paginate() const override;
    void paintPage(QPainter &painter, int page) const override;

private:
    enum class Kind : quint8 { Route, Drop, Agent, DropTotal, RouteTotal, GrandTotal };
    struct Item
    {
        Kind kind;
        int row;   // the agent's row, or the group's first row
        int value; // running line number, or the total
        quint8 lines = 1; // an agent's name lines
        qreal extra = 0;  // what a dropping point's wrapped names add to its height
    };
    struct Page
    {
        int first;      // first item
        int routeItem;  // heading to repeat, or -1
        int dropItem;   // heading to repeat, or -1
    };

    void buildItems() const;
    static qreal height(Kind kind);
    static qreal height(const Item &item);
    qreal paintItem(QPainter &p, const Item &item, qreal y, bool continued) const;
    void paintHead(QPainter &p, int page) const;

    mutable std::vector<Item> m_items;
    mutable std::vector<Page> m_pages;
    mutable int m_agents = 0;
    mutable qreal m_nameW = 0; // the agents' name and place
};
