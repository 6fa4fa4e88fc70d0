#pragma once

#include <QDir>
#include <QSqlError>
#include <QString>
#include <QStringList>

#include <optional>

// How the connection travels: in the clear, or encrypted and how far the
// server's certificate is checked.
enum class TlsMode {
    Off,           // never encrypted
    Preferred,     // encrypted whenever the server offers it, plain otherwise
    Required,      // encrypted or refused; the certificate is not checked
    VerifyCa,      // encrypted, the certificate signed by the configured authority
    VerifyIdentity // as VerifyCa (or by the system's authorities), and the certificate names the host connected to
};

std::optional<TlsMode> tlsModeNamed(const QString &name); // "off" ... "verify-identity"
QString tlsModeName(TlsMode mode);
// "off, preferred, required, verify-ca, verify-identity"
QString tlsModeNames();

struct TlsSettings
{
    TlsMode mode = TlsMode::Preferred;
    QString ca;   // the authority's certificates in PEM; empty: the system's (verify-identity only)
    QString cert; // a client certificate and its key, optional
    QString key;
    // Certificates accepted whatever signed them: SHA-256 fingerprints, 64
    // upper-case hex digits each. Empty: no pin.
    QStringList pins;
    // Named by the settings or an option, not the default: the program
    // then says how the connection travels even with a single server.
    bool chosen = false;

    // The mode asks for encryption, and a plain session is refused.
    bool encryptionRequired() const { return mode >= TlsMode::Required; }
};

// A file of certificates or keys as the program will use it.
enum class TlsFile {
    Authority,   // one certificate or more
    Certificate, // a certificate first
    Key          // a private key, not protected by a passphrase
};

// The file a setting or option names as given, taken from base where it
// is relative (*path: where that is), and what stands in the way of using
// it: empty when it can be read, holds what it is named for, and its name
// can go into a connection text exactly as written (the driver trims blanks
// at the ends of a name).
QString tlsFileProblem(const QString &given, const QDir &base, TlsFile kind, QString *path);
// A client certificate and its key that do not belong together: empty when
// they do (both files already checked one by one).
QString tlsKeyMismatch(const QString &cert, const QString &key);

// Pins as an administrator copies them from `openssl x509 -fingerprint
// -sha256`, comma-separated: each "sha256:" (optional) and 64 hex digits,
// in either case, with or without colons. Their 64 upper-case digits each;
// *bad names the first that is no pin (and nothing is returned).
QStringList tlsPins(const QString &list, QString *bad);
// "AB:CD:...": a fingerprint's digits as openssl prints them.
QString tlsFingerprintText(const QString &digits);

// Why a server could not be connected with encryption, from the driver's
// error, in words that follow the server's address ("offers no
// encryption", "refused the workstation's certificate"); empty when the
// error is none of encryption.
QString tlsRefusal(const QSqlError &error);
