#pragma once

#include <QList>
#include <QString>

// Checks for a server address and port typed by a user, made before either
// enters the connection text: anything else (a ';' above all) would add
// keywords of its own to it.

// A host name (letters, digits and hyphens in dot-separated labels), an
// IPv4 address or an IPv6 address.
bool isServerAddress(const QString &text);

// A server address as the settings store holds it, used as it stands ("db_1"
// and "127.0.0.1 " included): refused only when it could change the
// connection text (';', '{', '}', '='), holds a control character, or can
// name no server at all (nothing but blanks, a blank inside it).
bool isStoredServerAddress(const QString &text);

// A port number 1 to 65535 written in digits; 0 otherwise.
int portNumber(const QString &text);

// One server of a list: a host (checked as above) and a port, empty for the
// connection's own default.
struct ServerEndpoint
{
    QString host;
    QString port;

    // "host:port", IPv6 addresses in brackets; the port only when given.
    QString text() const;
    bool operator==(const ServerEndpoint &) const = default;
};

// A comma-separated list of host[:port] ("[v6]:port" for IPv6 with a port).
// Empty entries are skipped. On a bad entry returns false and names it in
// *bad; the list is left as read so far.
bool parseServerList(const QString &text, QList<ServerEndpoint> *servers, QString *bad);
