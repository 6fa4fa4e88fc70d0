#pragma once

#include <QSqlError>
#include <QString>

#include <optional>

// How the connection travels: in the clear, or encrypted and how far the
// server's certificate is checked.
enum class TlsMode {
    Off,           // never encrypted
    Preferred,     // encrypted whenever the server offers it, plain otherwise
    Required,      // encrypted or refused; the certificate is not checked
    VerifyCa,      // encrypted, the certificate signed by the configured authority (else the system's)
    VerifyIdentity // as VerifyCa, and the certificate names the host connected to
};

std::optional<TlsMode> tlsModeNamed(const QString &name); // "off" ... "verify-identity"
QString tlsModeName(TlsMode mode);
// "off, preferred, required, verify-ca, verify-identity"
QString tlsModeNames();

struct TlsSettings
{
    TlsMode mode = TlsMode::Preferred;
    QString ca;   // a CA file in PEM; empty: the system's authorities
    QString cert; // a client certificate and its key, optional
    QString key;
    // Named by the settings or an option, not the default: the program
    // then says how the connection travels even with a single server.
    bool chosen = false;

    // The driver's keywords, which go after the system's connection text.
    QString keywords() const;
    // The mode asks for encryption, and a plain session is refused.
    bool encryptionRequired() const { return mode >= TlsMode::Required; }
};

// What stands in the way of using a file of certificates or keys: empty
// when it can be read and its name can go into a connection text.
QString tlsFileProblem(const QString &path);

// Why a server could not be connected with encryption, from the driver's
// error, in words that follow the server's address ("offers no
// encryption", "has a certificate that has expired"); empty when the
// error is none of encryption.
QString tlsRefusal(const QSqlError &error);
