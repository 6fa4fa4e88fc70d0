#pragma once

#include <QString>

// Who works, in which unit, on which product. Filled by the login, product
// selection and unit switching; read by every window and run.
struct Session
{
    QString UserName;
    QString UserId;
    QString UserGroupCode;
    bool UserType = false;
    QString UnitCode;
    QString UnitName;
    QString ProductCode;
    QString CombinationCode;
};

Session &session();

// What the lookup list returns: the first four cells of the chosen row.
// Callers empty the values they read.
struct LookupResult
{
    QString LookupCode;
    QString LookupName;
    QString LookupValue3;
    QString LookupValue4;
    void clear() { *this = LookupResult{}; }
};

LookupResult &lookupResult();

// The program's version code, checked against the server's version table.
inline const QString &versionCode()
{
    static const QString code = QStringLiteral(ORVANTA_VERSION_CODE);
    return code;
}
