/*
 * Wraps rows already read into a QSqlQuery that no connection stands behind. makeRowSet derives
 * the row count from the flat value list. RowSetResult answers fetches by moving its position and
 * reads values by row and column. One shared driver, never opened, exists only so QSqlQuery has a
 * driver to ask.
 */
#include "db/DbRowSet.h"

#include <QList>
#include <QSqlDriver>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <QVariant>

namespace {

// Stands behind every row set: never opens anything, only answers the
// questions QSqlQuery asks its driver.
class RowSetDriver : public QSqlDriver
{
public:
    RowSetDriver() { setOpen(true); }
    // Only QuerySize is claimed, so QSqlQuery::size() asks the result for its row count.
    bool hasFeature(DriverFeature feature) const override { return feature == QuerySize; }
    bool open(const QString &, const QString &, const QString &, const QString &, int, const QString &) override
    {
        return false;
    }
    void close() override {}
    QSqlResult *createResult() const override;
};

class RowSetResult : public QSqlResult
{
public:
    RowSetResult(const QSqlDriver *driver, QSqlRecord record, QList<QVariant> values, int rows, int affected)
        : QSqlResult(driver)
        , m_record(std::move(record))
        , m_values(std::move(values))
        , m_rows(rows)
        , m_affected(affected)
    {
        setSelect(m_record.count() > 0);
        setActive(true);
        setForwardOnly(true);
        // Before the first row: the first next() fetches row 0.
        setAt(QSql::BeforeFirstRow);
    }

protected:
    QVariant data(int index) override
    {
        if (index < 0 || index >= m_record.count() || at() < 0 || at() >= m_rows)
            return {};
        // Values lie one row after another: with three columns, row 2 column 1 is value 2 * 3 + 1
        // = 7.
        return m_values.at(qsizetype(at()) * m_record.count() + index);
    }
    bool isNull(int index) override { return data(index).isNull(); }
    bool reset(const QString &) override { return false; }
    bool fetch(int index) override
    {
        if (index < 0 || index >= m_rows)
            return false;
        setAt(index);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    // On an empty set this is fetch(-1), which fails.
    bool fetchLast() override { return fetch(m_rows - 1); }
    int size() override { return isSelect() ? m_rows : -1; }
    int numRowsAffected() override { return m_affected; }
    QSqlRecord record() const override { return m_record; }

private:
    QSqlRecord m_record;
    QList<QVariant> m_values;
    int m_rows;
    int m_affected;
};

QSqlResult *RowSetDriver::createResult() const
{
    return new RowSetResult(this, {}, {}, 0, -1);
}

const QSqlDriver *rowSetDriver()
{
    // Never destroyed: row sets may outlive any scope that could own it.
    static const RowSetDriver *driver = new RowSetDriver;
    return driver;
}

} // namespace

QSqlQuery makeRowSet(QSqlRecord record, QList<QVariant> values, int affected)
{
    const int columns = record.count();
    // Leftover values short of a whole row are never read: 7 values over 3 columns make 2 rows. No
    // columns means no rows.
    const int rows = columns > 0 ? int(values.size() / columns) : 0;
    return QSqlQuery(new RowSetResult(rowSetDriver(), std::move(record), std::move(values), rows, affected));
}
