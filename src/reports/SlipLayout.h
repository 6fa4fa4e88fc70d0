#pragma once

#include "reports/ReportLayout.h"

class QRectF;

// The three bundle-slip layouts on the fla_slip rows: eight slips to an A4
// page, filled row by row (left, right, next row) so the page reads in slip
// order, one slip per row, cut lines between them, so a slip can never break
// across pages.
//   Malayalam (frmRptDaily): with product, vehicle and date in the head.
//   Blank (frmRptBlankDaily): the same frame with the vehicle left to be
//     written in by hand.
//   English (frmRptDailyEng): the same frame for English agents.
class SlipLayout : public ReportLayout
{
public:
    enum Variant { Malayalam, Blank, English };

    explicit SlipLayout(Variant variant);

    Variant variant() const { return m_variant; }

    static constexpr int kColumns = 2;
    static constexpr int kRows = 4;
    static constexpr int kSlipsPerPage = kColumns * kRows;

protected:
    int paginate() const override;
    void paintPage(QPainter &painter, int page) const override;

private:
    // The one-line fields of every slip of a print set at one size each: the
    // size at which the longest of them fits. Names, places and dropping
    // points wrap instead, at their full size.
    struct FieldSizes
    {
        int code, copies, route, bundle, total;
    };
    void fitFields() const;
    void paintSlip(QPainter &painter, const QRectF &box, int row) const;
    void paintHead(QPainter &painter, const QRectF &band) const;

    Variant m_variant;
    mutable FieldSizes m_sizes{};
};
