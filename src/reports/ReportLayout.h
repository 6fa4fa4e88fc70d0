#pragma once

#include "reports/ReportFieldSet.h"
#include "reports/ReportRecords.h"

#include <QMap>
#include <QPageLayout>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>

class QPainter;
class QSqlQuery;

// One instance of a printed layout: its rows, bound by field position, its
// settable text objects, and its pages. A layout draws in points (1/72 inch)
// on an A4 page; whoever renders it scales the painter to the device, so the
// preview, the printer and the PDF show the same pages. Pages are drawn one
// at a time from the rows; no page is kept.
class ReportLayout
{
public:
    virtual ~ReportLayout();

    // "frmRptDaily", "frmRptBlankDaily", "frmRptDailyEng", "flaroutewise",
    // "flamanifest".
    static QStringList names();
    // A fresh instance holding no rows; nullptr for an unknown name.
    static std::unique_ptr<ReportLayout> create(const QString &name);

    const QString &name() const { return m_name; }
    // What the report holds, e.g. "Slips DLY KTV04 2026-12-13": the PDF's
    // title, its file name and the print job's name. The layout's name
    // until a print sets it.
    QString title() const { return m_title.isEmpty() ? m_name : m_title; }
    void setTitle(const QString &title) { m_title = title; }
    const ReportFieldSet &fieldSet() const { return m_records.fieldSet(); }
    const QStringList &textObjects() const { return m_textObjects; }

    // Binds the rest of a result as the rows (the n-th column feeds the n-th
    // field). Throws ReportError when the columns do not match the fields.
    void bind(QSqlQuery &query);
    void appendRow(const QVariantList &values);
    const ReportRecords &records() const { return m_records; }

    // Sets a text object; throws ReportError for an object the layout lacks.
    void setText(const QString &object, const QString &value);
    QString text(const QString &object) const;

    // A4 without margins: the layouts keep their own.
    QPageLayout pageLayout() const;
    QSizeF pageSize() const; // points

    int pageCount() const;
    // Draws one page with the painter in points, the page's top left at 0,0.
    void renderPage(QPainter &painter, int page) const;

protected:
    ReportLayout(QString name, const ReportFieldSet &fields, QStringList textObjects);

    virtual int paginate() const = 0;
    virtual void paintPage(QPainter &painter, int page) const = 0;

private:
    QString m_name;
    QString m_title;
    ReportRecords m_records;
    QStringList m_textObjects;
    QMap<QString, QString> m_texts;
    mutable int m_pageCount = -1;
};
