#include "db/TlsSettings.h"

#include <QFileInfo>

namespace {

struct ModeName
{
    TlsMode mode;
    const char *name;
};
const ModeName kModes[] = {{TlsMode::Off, "off"},
                           {TlsMode::Preferred, "preferred"},
                           {TlsMode::Required, "required"},
                           {TlsMode::VerifyCa, "verify-ca"},
                           {TlsMode::VerifyIdentity, "verify-identity"}};

// Where Debian keeps the authorities every program trusts.
const char kSystemAuthorities[] = "/etc/ssl/certs";

} // namespace

std::optional<TlsMode> tlsModeNamed(const QString &name)
{
    for (const ModeName &m : kModes)
        if (name.trimmed().compare(QLatin1String(m.name), Qt::CaseInsensitive) == 0)
            return m.mode;
    return std::nullopt;
}

QString tlsModeName(TlsMode mode)
{
    for (const ModeName &m : kModes)
        if (m.mode == mode)
            return QLatin1String(m.name);
    return {};
}

QString tlsModeNames()
{
    QStringList names;
    for (const ModeName &m : kModes)
        names << QLatin1String(m.name);
    return names.join(QStringLiteral(", "));
}

// MariaDB Connector/ODBC 3.1.15 over its client library: FORCETLS asks for
// TLS whenever the server offers it and goes on plain when it does not; a
// CA file or folder makes the handshake check the server's certificate
// against it (a certificate it does not sign, or one expired, is refused);
// SSLVERIFY adds that the certificate names the host connected to, and
// refuses a server that offers no TLS before anything else is sent. A
// server that offers none under required or verify-ca is refused once the
// session says it is plain, before any statement of the program's own.
QString TlsSettings::keywords() const
{
    if (mode == TlsMode::Off)
        return {};
    QStringList k{QStringLiteral("FORCETLS=1")};
    if (mode >= TlsMode::VerifyCa)
        k << (ca.isEmpty() ? QStringLiteral("SSLCAPATH=") + QLatin1String(kSystemAuthorities)
                           : QStringLiteral("SSLCA=") + ca);
    if (mode == TlsMode::VerifyIdentity)
        k << QStringLiteral("SSLVERIFY=1");
    if (!cert.isEmpty())
        k << QStringLiteral("SSLCERT=") + cert;
    if (!key.isEmpty())
        k << QStringLiteral("SSLKEY=") + key;
    return k.join(u';');
}

QString tlsFileProblem(const QString &path)
{
    for (const QChar c : path)
        if (c == u';' || c == u'{' || c == u'}' || c.category() == QChar::Other_Control)
            return QStringLiteral("holds a character a connection text cannot take (';', '{', '}' or a control "
                                  "character)");
    const QFileInfo file(path);
    if (!file.exists())
        return QStringLiteral("does not exist");
    if (!file.isFile())
        return QStringLiteral("is not a file");
    if (!file.isReadable())
        return QStringLiteral("cannot be read");
    return {};
}

QString tlsRefusal(const QSqlError &error)
{
    const QString text = error.databaseText() + u' ' + error.driverText();
    const auto says = [&](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    if (says("server does not support it") || says("server doesn't support"))
        return QStringLiteral("offers no encryption");
    if (says("certificate has expired"))
        return QStringLiteral("has a certificate that has expired");
    if (says("certificate is not yet valid"))
        return QStringLiteral("has a certificate that is not yet valid");
    if (says("Validation of SSL server certificate failed"))
        return QStringLiteral("has a certificate that names another host");
    if (says("self-signed certificate") || says("self signed certificate") || says("unable to get local issuer")
        || says("unable to get issuer") || says("unable to verify the first certificate")
        || says("certificate signature failure"))
        return QStringLiteral("has a certificate that is not signed by the configured authority");
    if (error.nativeErrorCode().section(u';', 0, 0).trimmed() == QLatin1String("2026") || says("TLS/SSL error")
        || says("SSL connection error"))
        return QStringLiteral("could not set up an encrypted connection");
    return {};
}
