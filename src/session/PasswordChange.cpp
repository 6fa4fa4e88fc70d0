/*
 * changePassword reads the stored password for the user id and checks the typed current one as the
 * login does. It then trims spaces from the new password and its repetition, and writes the new
 * one only when every check passes. The checks run in a fixed order, and the first failure decides
 * the outcome. passwordChangeMessage maps each outcome to the user's text.
 */
#include "session/PasswordChange.h"

#include "session/LoginCheck.h"
#include "db/DbConnection.h"
#include "db/SqlText.h"

#include <QSqlQuery>
#include <QVariant>

namespace {
QString withoutBlanks(const QString &typed)
{
    // The same spaces-only trim as passwordMatches, so the stored password equals what a later
    // login will compare.
    qsizetype b = 0, e = typed.size();
    while (b < e && typed.at(b) == u' ')
        ++b;
    while (e > b && typed.at(e - 1) == u' ')
        --e;
    return typed.mid(b, e - b);
}
} // namespace

PasswordChange changePassword(DbConnection &db, const QString &userId, const QString &currentTyped,
                              const QString &newTyped, const QString &repeatTyped)
{
    QSqlQuery q = db.query(QStringLiteral("Select user_password from orvanta.userdetails where user_id='")
                           + sqlValue(userId) + QStringLiteral("'"));
    // An unknown user id is reported before any password is looked at.
    if (!q.next())
        return PasswordChange::NoSuchUser;
    if (!passwordMatches(currentTyped, q.value(0).toString()))
        return PasswordChange::WrongCurrent;
    const QString fresh = withoutBlanks(newTyped);
    if (fresh.isEmpty())
        return PasswordChange::EmptyNew;
    // Compared after trimming, so "abc " and " abc" match.
    if (fresh != withoutBlanks(repeatTyped))
        return PasswordChange::Mismatch;
    db.execute(QStringLiteral("Update orvanta.userdetails set user_password='") + sqlValue(fresh)
               + QStringLiteral("' where user_id='") + sqlValue(userId) + QStringLiteral("'"));
    return PasswordChange::Changed;
}

QString passwordChangeMessage(PasswordChange outcome)
{
    switch (outcome) {
    case PasswordChange::Changed: return {};
    case PasswordChange::WrongCurrent: return QStringLiteral("The current password is not correct.");
    case PasswordChange::EmptyNew: return QStringLiteral("Please enter a new password.");
    case PasswordChange::Mismatch: return QStringLiteral("The new password and its repetition do not match.");
    case PasswordChange::NoSuchUser: return QStringLiteral("Your user account could not be found.");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}
