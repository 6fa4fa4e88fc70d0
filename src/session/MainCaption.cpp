/*
 * Builds the main window's caption texts from the session's unit name, user name and user type.
 * When UserType is true, the user part is wrapped in asterisks.
 */
#include "session/MainCaption.h"

#include "session/Session.h"

namespace {
QString companyAndUnit(const Session &s)
{
    // The fixed company text, four blanks, then the unit name.
    return QStringLiteral("Tavrin Orvanta (Pvt.) LTD ") + QStringLiteral("    ") + s.UnitName;
}
} // namespace

QString shortMainCaption(const Session &s)
{
    // Forty-seven blanks push the user part away from the unit name.
    const QString blanks(47, u' ');
    if (s.UserType)
        return companyAndUnit(s) + blanks + QStringLiteral("*[Current User : ") + s.UserName + QStringLiteral(" ]*");
    return companyAndUnit(s) + blanks + QStringLiteral("[Current User : ") + s.UserName + QStringLiteral(" ]");
}

QString fullMainCaption(const Session &s, const QString &versionCode, const QString &productName)
{
    // Unlike the short caption, this labels the user "User", pads with twelve blanks, and appends
    // the bracketed version code and product name.
    const QString userPart = s.UserType
        ? QStringLiteral("            *[User : ") + s.UserName + QStringLiteral(" ]*")
        : QStringLiteral("            [User : ") + s.UserName + QStringLiteral(" ]");
    return companyAndUnit(s) + userPart + QStringLiteral("     [") + versionCode + QStringLiteral("]")
         + QStringLiteral("     [") + productName + QStringLiteral("]");
}

QString workGroupText(const Session &s, const QString &groupName)
{
    if (s.UserType)
        return QStringLiteral("Work Group : *") + groupName + QStringLiteral("*");
    return QStringLiteral("Work Group : ") + groupName;
}
