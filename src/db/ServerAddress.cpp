#include "db/ServerAddress.h"

#include <QRegularExpression>

bool isServerAddress(const QString &text)
{
    static const QRegularExpression hostName(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    static const QRegularExpression ipv4(
        QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]{2,45}$"));
    if (ipv4.match(text).hasMatch())
        return true;
    if (text.contains(u':'))
        return text.count(u':') >= 2 && ipv6.match(text).hasMatch();
    // Digits and dots alone are a mistyped address, not a host name.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return hostName.match(text).hasMatch() && !numeric.match(text).hasMatch();
}

int portNumber(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    if (!digits.match(text).hasMatch())
        return 0;
    const int port = text.toInt();
    return port >= 1 && port <= 65535 ? port : 0;
}
