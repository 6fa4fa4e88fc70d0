#pragma once

#include "reports/ReportLayout.h"

#include <vector>

// The route-wise trip sheet (flaroutewise) on the fla_routewise rows: one
// line per agent, grouped by route and then by dropping point in the order
// the rows arrive (drop priority), with bundle totals per dropping point, per
// route and for the vehicle, the vehicle and trip date in every page head
// and "Page x of y" at the foot. A page that starts inside a group repeats
// the group's heading.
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
    };
    struct Page
    {
        int first;      // first item
        int routeItem;  // heading to repeat, or -1
        int dropItem;   // heading to repeat, or -1
    };

    void buildItems() const;
    static qreal height(Kind kind);
    qreal paintItem(QPainter &p, const Item &item, qreal y, bool continued) const;
    void paintHead(QPainter &p, int page) const;

    mutable std::vector<Item> m_items;
    mutable std::vector<Page> m_pages;
    mutable int m_agents = 0;
};
