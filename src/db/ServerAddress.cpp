/*
 * Checks the server addresses and ports a user types, and parses a comma-separated server list
 * with them. parseServerList trims each entry and splits off a port by brackets or a single colon.
 * It checks the host with isServerAddress and the port with portNumber, then writes the port back
 * as a plain number.
 */
#include "db/ServerAddress.h"

#include <QRegularExpression>

bool isServerAddress(const QString &text)
{
    // The lookahead limits the whole name to 1–253 characters. Each label is 1–63 letters, digits
    // or hyphens and does not start or end with a hyphen; a trailing dot is allowed.
    static const QRegularExpression hostName(QStringLiteral(
        "^(?=.{1,253}$)[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?(?:\\.[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?)*\\.?$"));
    static const QRegularExpression ipv4(
        QStringLiteral("^(?:(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])\\.){3}(?:25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])$"));
    // Checks only the characters and the length; the two-colon rule below is what separates it
    // from "host:port".
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]{2,45}$"));
    if (ipv4.match(text).hasMatch())
        return true;
    // Any colon left here means IPv6. "fe80::1" passes, while "db:3306" has one colon and is
    // refused.
    if (text.contains(u':'))
        return text.count(u':') >= 2 && ipv6.match(text).hasMatch();
    // Digits and dots alone are a mistyped address, not a host name.
    static const QRegularExpression numeric(QStringLiteral("^[0-9.]+$"));
    return hostName.match(text).hasMatch() && !numeric.match(text).hasMatch();
}

bool isStoredServerAddress(const QString &text)
{
    // Every character is checked before trimming, so a control character at either end still
    // refuses the text.
    for (const QChar c : text)
        if (c == u';' || c == u'{' || c == u'}' || c == u'=' || c.category() == QChar::Other_Control)
            return false;
    const QString server = text.trimmed();
    return !server.isEmpty() && !server.contains(QRegularExpression(QStringLiteral("\\s")));
}

int portNumber(const QString &text)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,5}$"));
    // At most five digits, so toInt cannot overflow. "70000" passes this check but fails the range
    // below; "+80" and "" give 0.
    if (!digits.match(text).hasMatch())
        return 0;
    const int port = text.toInt();
    return port >= 1 && port <= 65535 ? port : 0;
}

QString ServerEndpoint::text() const
{
    // Brackets keep the port's colon apart: host "::1" with port "3306" gives "[::1]:3306".
    const QString h = host.contains(u':') ? u'[' + host + u']' : host;
    return port.isEmpty() ? h : h + u':' + port;
}

bool parseServerList(const QString &text, QList<ServerEndpoint> *servers, QString *bad)
{
    for (const QString &raw : text.split(u',')) {
        const QString entry = raw.trimmed();
        if (entry.isEmpty())
            continue;
        ServerEndpoint e;
        if (entry.startsWith(u'[')) {
            const qsizetype close = entry.indexOf(u']');
            e.host = entry.mid(1, close - 1);
            const QString rest = close < 0 ? QString() : entry.mid(close + 1);
            // No closing bracket, or text after it that is not ":port", refuses the entry.
            if (close < 0 || !(rest.isEmpty() || rest.startsWith(u':'))) {
                *bad = entry;
                return false;
            }
            e.port = rest.mid(1);
            if (rest.startsWith(u':') && e.port.isEmpty()) {
                *bad = entry;
                return false;
            }
        } else if (entry.count(u':') == 1) {
            e.host = entry.section(u':', 0, 0);
            e.port = entry.section(u':', 1);
            if (e.port.isEmpty()) {
                *bad = entry;
                return false;
            }
        } else {
            e.host = entry; // a host name, an IPv4 address or a bare IPv6 address
        }
        // "db:3306x" is refused here because portNumber gives 0.
        if (!isServerAddress(e.host) || (!e.port.isEmpty() && portNumber(e.port) == 0)) {
            *bad = entry;
            return false;
        }
        if (!e.port.isEmpty())
            e.port = QString::number(portNumber(e.port)); // "03306" and "3306" are one port
        servers->append(e);
    }
    return true;
}
