#pragma once

#include <QList>
#include <QString>

#include <optional>

class DbConnection;

// The login's database side, shared by the login window and the command line.
struct LoginUnit
{
    QString code;
    QString name;
};

struct LoginRecord
{
    QString userId;
    QString userGroupCode;
    bool userType = false;
    bool loginAllowed = false; // user_login_circ is 1
    QString storedPassword;
    QList<LoginUnit> units;    // units open to the user, lowest unit_priority first
};

// Runs the login query for the name as typed. No row (no such user, or no
// unit open for the program) gives nullopt. Throws DbError.
std::optional<LoginRecord> readLogin(DbConnection &db, const QString &userName);

// The typed password, blanks around it removed, must equal the stored one
// exactly.
bool passwordMatches(const QString &typed, const QString &stored);

// Overwrites the characters of a password the login has used, then empties
// it, so that it does not stay in freed memory. Only the string's own copy
// can be overwritten: one still shared is just emptied.
void wipePassword(QString &password);

// The session's unit at login: the workstation's stored unit when the login
// lists it for this user, otherwise the first listed unit.
LoginUnit chooseSessionUnit(const QList<LoginUnit> &units, const QString &workstationUnit);

// Where the workstation's unit is kept in the settings store.
QString workstationUnit();
void setWorkstationUnit(const QString &unitCode);
