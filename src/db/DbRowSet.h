#pragma once

#include <QList>
#include <QSqlRecord>
#include <QVariant>

class QSqlQuery;

// A result read to its end and handed over as a QSqlQuery that needs no
// connection: next(), value(i), value(name), record() and at() behave as on
// a live forward-only query, on any thread. values holds the rows one after
// the other, record.count() values each; a statement without rows has an
// empty record and the rows it affected.
QSqlQuery makeRowSet(QSqlRecord record, QList<QVariant> values, int affected = -1);
