/*
 * Shared helpers: the short date format, name look-ups on the main connection that show a message
 * when a code has no row, a key filter for number boxes, and single-value queries.
 */
#include "session/mdlOrvanta.h"

#include "session/Formats.h"
#include "session/Messages.h"
#include "session/Session.h"
#include "db/DbConnection.h"
#include "db/SqlText.h"

#include <QSqlQuery>
#include <QVariant>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

void SetShortDateFormat()
{
    Formats::setShortDateFormat(Formats::kShortDateFormat);
#ifdef Q_OS_WIN
    // On Windows the user's locale short date is also changed, beside the program's own format.
    SetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE, "dd-MMM-yyyy");
#endif
}

namespace {

QString lookupName(const QString &sql, const QString &firstLine)
{
    QSqlQuery q = DbConnection::main().query(sql);
    // No row shows the caller's first line plus a contact line and returns an empty text; a query
    // failure is not caught here.
    if (!q.next()) {
        showMessage(firstLine + u'\n' + QStringLiteral("Contact System Administrator.   "), MsgIcon::Information);
        return {};
    }
    return q.value(0).toString();
}

} // namespace

QString GetProductName(const QString &code)
{
    // Of the name look-ups, only this one names its activity on the connection.
    const DbConnection::ActivityScope named(DbConnection::main(), QStringLiteral("reading the product's name"));
    return lookupName(QStringLiteral("Select product_name from productmaster where product_code='") + sqlValue(code)
                          + u'\'',
                      QStringLiteral("Error in Product Master!!!.   "));
}

QString GetSchemeCombination(const QString &code)
{
    // The product is taken from the session, so the result depends on which product is selected at
    // the time of the call.
    return lookupName(QStringLiteral("Select comb_combination from schemecombination where comb_product_code='")
                          + sqlValue(session().ProductCode) + QStringLiteral("' and comb_code='") + sqlValue(code)
                          + u'\'',
                      QStringLiteral("Error in Scheme Master!!!.   "));
}

QString GetUserGroupName(const QString &code)
{
    return lookupName(QStringLiteral("Select user_group_name from orvanta.usergroups where user_group_code='")
                          + sqlValue(code) + u'\'',
                      QStringLiteral("Error in User Group Setup!!!.   "));
}

void NumericKeyFilter(qint16 &keyAscii)
{
    if (keyAscii == 45 || keyAscii == 109)
        return;
    if ((keyAscii >= 48 && keyAscii <= 57) || keyAscii == 46 || keyAscii == 8)
        return;
    // Any code not let through above is cleared; for example, 65 becomes 0.
    keyAscii = 0;
}

QString GetScalar(const QString &query)
{
    return GetScalar(query, DbConnection::main());
}

QString GetScalar(const QString &query, DbConnection &connection)
{
    QSqlQuery q = connection.query(query);
    // No row gives an empty text while a NULL first column gives "0", so callers can tell a
    // missing row from a NULL value.
    if (!q.next())
        return {};
    const QVariant v = q.value(0);
    if (v.isNull())
        return QStringLiteral("0");
    return v.toString();
}
