#pragma once

#include <QString>

class DbConnection;

// Changing the logged-in user's own password. The current password is checked
// the way the login checks it; the new one is stored without the blanks
// around it, since the login would drop them from whatever is typed later.
enum class PasswordChange {
    Changed,
    WrongCurrent,
    EmptyNew,
    Mismatch,
    NoSuchUser,
};

// Throws DbError when a statement fails.
PasswordChange changePassword(DbConnection &db, const QString &userId, const QString &currentTyped,
                              const QString &newTyped, const QString &repeatTyped);

// The user's message for each outcome (empty for Changed).
QString passwordChangeMessage(PasswordChange outcome);
