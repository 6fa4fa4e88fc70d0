/*
 * Gives every printed layout its shared base. It maps layout names to subclasses, holds the rows
 * and text objects, and counts and draws pages. Binding rows marks the page count stale; the next
 * pageCount call repaginates through the subclass, inside a text shaping scope. renderPage draws
 * one page through paintPage, leaving the caller's painter state as it found it.
 */
#include "reports/ReportLayout.h"

#include "reports/ManifestLayout.h"
#include "reports/ReportError.h"
#include "reports/ReportText.h"
#include "reports/SlipLayout.h"
#include "reports/TripSheetLayout.h"

#include <QPageSize>
#include <QPainter>

ReportLayout::ReportLayout(QString name, const ReportFieldSet &fields, QStringList textObjects)
    : m_name(std::move(name))
    , m_records(fields)
    , m_textObjects(std::move(textObjects))
{
}

ReportLayout::~ReportLayout() = default;

// This list has to name the same layouts that create accepts.
QStringList ReportLayout::names()
{
    return {QStringLiteral("frmRptDaily"), QStringLiteral("frmRptBlankDaily"), QStringLiteral("frmRptDailyEng"),
            QStringLiteral("flaroutewise"), QStringLiteral("flamanifest")};
}

// Each call builds a new object, so every print starts with no rows and no texts.
std::unique_ptr<ReportLayout> ReportLayout::create(const QString &name)
{
    if (name == QLatin1String("frmRptDaily"))
        return std::make_unique<SlipLayout>(SlipLayout::Malayalam);
    if (name == QLatin1String("frmRptBlankDaily"))
        return std::make_unique<SlipLayout>(SlipLayout::Blank);
    if (name == QLatin1String("frmRptDailyEng"))
        return std::make_unique<SlipLayout>(SlipLayout::English);
    if (name == QLatin1String("flaroutewise"))
        return std::make_unique<TripSheetLayout>();
    if (name == QLatin1String("flamanifest"))
        return std::make_unique<ManifestLayout>();
    return nullptr;
}

void ReportLayout::bind(QSqlQuery &query)
{
    m_records.appendAll(query);
    // New rows change the pages; -1 makes the next pageCount call paginate again.
    m_pageCount = -1;
}

void ReportLayout::appendRow(const QVariantList &values)
{
    m_records.appendRow(values);
    m_pageCount = -1;
}

void ReportLayout::setText(const QString &object, const QString &value)
{
    // The layout's name goes into the error, e.g. "The report flamanifest has no text object
    // TxtVehicleName."
    if (!m_textObjects.contains(object))
        throw ReportError(QStringLiteral("The report %1 has no text object %2.").arg(m_name, object));
    m_texts.insert(object, value);
}

QString ReportLayout::text(const QString &object) const
{
    // An object that was never set reads as an empty string.
    return m_texts.value(object);
}

QPageLayout ReportLayout::pageLayout() const
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

QSizeF ReportLayout::pageSize() const
{
    return pageLayout().fullRect(QPageLayout::Point).size();
}

int ReportLayout::pageCount() const
{
    // Pagination runs only once for each set of rows; m_pageCount is mutable, so the const reader
    // can store it.
    if (m_pageCount < 0) {
        const ReportText::ShapingScope scope;
        m_pageCount = paginate();
    }
    return m_pageCount;
}

void ReportLayout::renderPage(QPainter &painter, int page) const
{
    // A page outside 0 to pageCount-1 draws nothing; asking for the count here may paginate first.
    if (page < 0 || page >= pageCount())
        return;
    const ReportText::ShapingScope scope;
    // Save and restore keep the render hints and whatever paintPage changes from reaching the
    // caller's painter.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    paintPage(painter, page);
    painter.restore();
}
