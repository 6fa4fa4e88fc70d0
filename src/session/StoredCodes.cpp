/*
 * Replaces command-line codes with the text the server stores for them, looking up unit, product,
 * vehicle and agents in that order. It refuses a product the list would not offer, and agents that
 * are unknown for the resolved unit and product. The result starts as a copy of the typed codes,
 * so any code not found stays as typed.
 */
#include "session/StoredCodes.h"

#include "db/DbConnection.h"
#include "db/SqlText.h"

#include <QHash>
#include <QSet>
#include <QSqlQuery>
#include <QVariant>

namespace {

// As the server compares codes: letter case and trailing blanks make no
// difference.
QString codeKey(QString code)
{
    // Only trailing spaces are dropped and leading ones are kept; "Fsh  " and "FSH" both become
    // "fsh".
    while (code.endsWith(u' '))
        code.chop(1);
    return code.toCaseFolded();
}

} // namespace

StoredCodes resolveStoredCodes(DbConnection &db, const TypedCodes &typed)
{
    StoredCodes stored;
    stored.codes = typed;
    TypedCodes &codes = stored.codes;

    if (!typed.unitCode.isEmpty()) {
        // A unit that is not found is not refused; the typed text is kept.
        QSqlQuery q = db.query(QStringLiteral("Select unit_code from orvanta.unitmaster where unit_code='")
                               + sqlValue(typed.unitCode) + u'\'');
        if (q.next())
            codes.unitCode = q.value(0).toString();
    }

    if (!typed.productCode.isEmpty()) {
        QSqlQuery q = db.query(
            QStringLiteral("Select product_code,product_isvisible,product_active from productmaster where product_code='")
            + sqlValue(typed.productCode) + u'\'');
        if (!q.next()) {
            stored.refusal = QStringLiteral("Product %1 is not in the product master; nothing was changed.")
                                 .arg(typed.productCode);
            // Refusing returns at once, so the vehicle and agents are left as typed.
            return stored;
        }
        // Either flag other than 0 means the product is hidden or inactive, the same test
        // readProductList filters on.
        if (q.value(1).toInt() != 0 || q.value(2).toInt() != 0) {
            stored.refusal = QStringLiteral("Product %1 is not offered in the product list (hidden or inactive); "
                                            "nothing was changed.")
                                 .arg(q.value(0).toString());
            return stored;
        }
        codes.productCode = q.value(0).toString();
    }

    // A vehicle code of blanks only skips the look-up. The name is filled only when a row is
    // found.
    if (!typed.vehicleCode.trimmed().isEmpty()) {
        QSqlQuery q = db.query(QStringLiteral("Select vehicle_code,vehicle_name from circ_vehiclemaster where "
                                              "vehicle_code='")
                               + sqlValue(typed.vehicleCode) + u'\'');
        if (q.next()) {
            codes.vehicleCode = q.value(0).toString();
            stored.vehicleName = q.value(1).toString();
        }
    }

    // Without a product the run's own check refuses it first.
    if (!typed.agentCodes.isEmpty() && !codes.productCode.isEmpty()) {
        QHash<QString, QString> known;
        // Uses the unit and product as resolved above, so the query matches their stored texts.
        QSqlQuery q = db.query(QStringLiteral("Select distinct agent_code from circ_agdetails where unit_code='")
                               + sqlValue(codes.unitCode) + QStringLiteral("' and agent_product_code='")
                               + sqlValue(codes.productCode) + QStringLiteral("' and agent_code in (")
                               + sqlValueList(typed.agentCodes) + u')');
        while (q.next()) {
            const QString code = q.value(0).toString();
            known.insert(codeKey(code), code);
        }
        QStringList unknown;
        QSet<QString> named;
        // Each typed agent is replaced by the stored text for its key. An unknown agent is
        // reported once per key; for example, typed "a1" and "A1 " give the single entry "a1".
        for (QString &code : codes.agentCodes) {
            const QString key = codeKey(code);
            const auto found = known.constFind(key);
            if (found != known.cend())
                code = *found;
            else if (!named.contains(key)) {
                named.insert(key);
                unknown << code;
            }
        }
        // The window lists only agents it found; a code of no agent here
        // would otherwise empty the set and find nothing to write.
        if (!unknown.isEmpty())
            stored.refusal = QStringLiteral("Not agents of unit %1 and product %2: %3; nothing was changed.")
                                 .arg(codes.unitCode, codes.productCode, unknown.join(QStringLiteral(", ")));
    }
    return stored;
}
