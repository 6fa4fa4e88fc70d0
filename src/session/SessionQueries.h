#pragma once

#include "session/LoginCheck.h"

#include <QList>
#include <QString>

class DbConnection;

// The statements of product selection and unit switching, so the windows
// only show what these return. Each throws DbError when the statement fails.

struct ProductEntry
{
    QString code;
    QString name;
};

// Products that are visible and active, in product_priority order.
QList<ProductEntry> readProductList(DbConnection &db);

// The units the user may work in, as the login lists them: open to the
// program, lowest unit_priority first.
QList<LoginUnit> readUserUnits(DbConnection &db, const QString &userId);

// The product's combination in the scheme SCH00000001; empty when it has none.
QString readProductCombinationCode(DbConnection &db, const QString &productCode);
