/*
 * Runs the fixed statements behind product selection, unit switching and a product's scheme
 * combination on the connection the caller passes, and turns each result into plain lists or text.
 * Rows come back in the order the statement sorts them, and any failure in db.query is left to the
 * caller.
 */
#include "session/SessionQueries.h"

#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "db/SqlText.h"

#include <QSqlQuery>
#include <QVariant>

QList<ProductEntry> readProductList(DbConnection &db)
{
    // Named as the clerk knows it, not by its table.
    const DbConnection::ActivityScope named(db, QStringLiteral("reading the product list"));
    // Keeps rows whose product_isvisible and product_active are both 0, ordered by
    // product_priority. Columns are read by name, so the table's column order does not matter.
    QSqlQuery q = db.query(QStringLiteral(
        "Select * from productmaster where product_isvisible=0 and product_active=0  order by product_priority"));
    QList<ProductEntry> products;
    // Each row adds one entry; no matching row gives an empty list, not an error.
    while (q.next())
        products.append({q.value(QStringLiteral("product_code")).toString(),
                         q.value(QStringLiteral("product_name")).toString()});
    return products;
}

QList<LoginUnit> readUserUnits(DbConnection &db, const QString &userId)
{
    // Joins each unit the user has access to with its master row and keeps only those with
    // unit_app_circ 0. The user id goes into the statement through sqlValue.
    QSqlQuery q = db.query(
        QStringLiteral("Select unitaccess.unit_code,unit_name from orvanta.unitmaster inner join orvanta.unitaccess "
                       "on unitaccess.unit_code=unitmaster.unit_code where unitaccess.user_id='")
        + sqlValue(userId) + QStringLiteral("' and unit_app_circ=0 order by unit_priority"));
    QList<LoginUnit> units;
    while (q.next())
        units.append({q.value(0).toString(), q.value(1).toString()});
    return units;
}

QString readProductCombinationCode(DbConnection &db, const QString &productCode)
{
    // GetScalar returns the first row's comb_code. It gives an empty text when no row matches and
    // "0" when the column is NULL.
    return GetScalar(QStringLiteral("Select comb_code from schemecombination where comb_scheme_code='SCH00000001'  "
                                    "and comb_product_code='")
                         + sqlValue(productCode) + QStringLiteral("'"),
                     db);
}
