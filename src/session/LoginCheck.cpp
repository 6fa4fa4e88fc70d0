/*
 * Handles the login's database and settings work. readLogin runs one query joining units, unit
 * access and user details for the typed name. It takes the user's fields from the first row, and
 * each row adds one unit, in unit_priority order. passwordMatches compares the typed password,
 * with spaces trimmed, to the stored one. wipePassword clears the typed password after use.
 * chooseSessionUnit picks a unit from the list. The workstation's unit is read and written under
 * the settings group "Unit", key "UnitCode".
 */
#include "session/LoginCheck.h"

#include "session/Settings.h"
#include "db/DbConnection.h"
#include "db/SqlText.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <string.h>

std::optional<LoginRecord> readLogin(DbConnection &db, const QString &userName)
{
    QSqlQuery q = db.query(
        QStringLiteral("Select unitaccess.unit_code,unit_name,userdetails.* from orvanta.unitmaster inner join "
                       "orvanta.unitaccess on unitaccess.unit_code=unitmaster.unit_code inner join "
                       "orvanta.userdetails on userdetails.user_id=unitaccess.user_id where user_name='")
        + sqlValue(userName) + QStringLiteral("' and unit_app_circ=0 order by unit_priority"));
    std::optional<LoginRecord> record;
    while (q.next()) {
        // The join repeats the user's columns on every unit row, so they are read once; with no
        // row at all, the record stays nullopt.
        if (!record) {
            record.emplace();
            const QSqlRecord r = q.record();
            // Looked up by name because userdetails.* supplies these columns in table order; the
            // unit's code and name are columns 0 and 1 of the select list.
            record->userId = q.value(r.indexOf(QStringLiteral("user_id"))).toString();
            record->userGroupCode = q.value(r.indexOf(QStringLiteral("user_group_code"))).toString();
            // Any nonzero user_type counts as true.
            record->userType = q.value(r.indexOf(QStringLiteral("user_type"))).toDouble() != 0.0;
            record->loginAllowed = q.value(r.indexOf(QStringLiteral("user_login_circ"))).toInt() == 1;
            record->storedPassword = q.value(r.indexOf(QStringLiteral("user_password"))).toString();
        }
        record->units.append({q.value(0).toString(), q.value(1).toString()});
    }
    return record;
}

bool passwordMatches(const QString &typed, const QString &stored)
{
    // Only blanks are trimmed, as the typed box would be; tabs are part of it.
    qsizetype b = 0, e = typed.size();
    // Only spaces are dropped: "  ab c  " compares as "ab c", and a password of only spaces
    // compares as empty.
    while (b < e && typed.at(b) == u' ')
        ++b;
    while (e > b && typed.at(e - 1) == u' ')
        --e;
    // A view, so that no further copy of the password is made.
    return QStringView(typed).mid(b, e - b) == stored;
}

void wipePassword(QString &password)
{
    // Under Qt's implicit sharing, data() on a shared string would first detach and zero a new
    // copy, leaving the shared buffer untouched, so only an unshared buffer is overwritten.
    if (password.isDetached())
        explicit_bzero(password.data(), size_t(password.size()) * sizeof(QChar));
    password.clear();
}

LoginUnit chooseSessionUnit(const QList<LoginUnit> &units, const QString &workstationUnit)
{
    for (const LoginUnit &u : units)
        if (u.code == workstationUnit)
            return u;
    // No match and no units give a LoginUnit with an empty code and name.
    return units.isEmpty() ? LoginUnit{} : units.first();
}

QString workstationUnit()
{
    return Settings::read(QStringLiteral("Unit"), QStringLiteral("UnitCode"));
}

void setWorkstationUnit(const QString &unitCode)
{
    Settings::write(QStringLiteral("Unit"), QStringLiteral("UnitCode"), unitCode);
}
