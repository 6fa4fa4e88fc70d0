#pragma once

#include "db/TlsSettings.h"

#include <QString>

#include <optional>

// The program's own look at a server's encryption, made at this end before
// the driver connects: it reads the server's greeting, asks to switch to
// TLS, makes the handshake and checks the certificate as the mode asks (the
// chain against the authority, the name against the host, what the
// certificate is for, the pins). The driver's session is then pinned to
// the very certificate checked (its SHA-1 fingerprint, the only kind the
// client library compares), so the client library refuses a peer that
// offers no TLS, or shows another certificate, before it sends the login.
// Nothing read back over the link (the server's Ssl_version) can say
// whether this end is encrypted: a relay may speak TLS to the server and
// plain text to the program.
struct TlsPeer
{
    enum class Outcome {
        Encrypted,   // the handshake was made and the certificate passed
        NoOffer,     // the server's greeting offers no encryption
        Refused,     // the handshake failed, or the certificate did not pass: reason says why
        Unreachable, // no connection could be made, or it closed before the greeting (the driver's connect says why)
        RanOut,      // the bound ran out
        ServerError  // the server greeted with an error, or not as a server does: reason says which
    };
    Outcome outcome = Outcome::Unreachable;
    QString protocol; // "TLSv1.3"
    QString sha1;     // the certificate's SHA-1 fingerprint, 40 hex digits
    QString sha256;   // its SHA-256 fingerprint, 64 hex digits
    qint64 validUntil = 0; // the certificate's end, seconds since 1970
    // Refused and ServerError: words that follow the server's address ("has
    // a certificate that has expired"), with the library's own text inside
    // them where it says more.
    QString reason;
};

// Connects to host:port and looks, all within milliseconds. A client
// certificate in tls is shown as the driver will show it; with
// listenMilliseconds, the look then waits that long for the server's word
// on it (under TLS 1.3 a server refuses a client's certificate only after
// the handshake).
TlsPeer checkServerTls(const QString &host, int port, const TlsSettings &tls, int milliseconds,
                       int listenMilliseconds = 0);

// Peers looked at by this process, by server and settings, so that a
// connection made again to the same server pins the certificate already
// checked without a look of its own: until the certificate's end, or until
// the driver finds the peer changed (then forgetPeer, and look again).
std::optional<TlsPeer> knownPeer(const QString &host, int port, const TlsSettings &tls);
void keepPeer(const QString &host, int port, const TlsSettings &tls, const TlsPeer &peer);
void forgetPeer(const QString &host, int port, const TlsSettings &tls);

// The driver's keywords that pin its session to the peer checked, with the
// client certificate; empty for a peer that was not encrypted.
QString pinnedDriverKeywords(const TlsPeer &peer, const TlsSettings &tls);
