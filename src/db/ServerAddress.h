#pragma once

#include <QString>

// Checks for a server address and port typed by a user, made before either
// enters the connection text: anything else (a ';' above all) would add
// keywords of its own to it.

// A host name (letters, digits and hyphens in dot-separated labels), an
// IPv4 address or an IPv6 address.
bool isServerAddress(const QString &text);

// A port number 1 to 65535 written in digits; 0 otherwise.
int portNumber(const QString &text);
