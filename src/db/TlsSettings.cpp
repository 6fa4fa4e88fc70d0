/*
 * Turns the mode names to and from TlsMode through one table, checks the files a setting names,
 * reads certificate pins and sorts the driver's errors into encryption refusals. tlsFileProblem
 * settles the absolute path first and then tests it in a fixed order: blanks at the ends,
 * characters a connection text cannot carry, existence, a regular file, read access, and last
 * whether the PEM content can be read for the kind asked. tlsKeyMismatch pairs a certificate and
 * key that have each passed those checks. tlsPins normalises each pin through pinDigits, and
 * tlsFingerprintText turns such digits back into colon pairs; no state is kept between calls.
 */
#include "db/TlsSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "db/OpenSslHandles.h"

#include <openssl/pem.h>

#include <cerrno>
#include <sys/stat.h>

namespace {

struct ModeName
{
    TlsMode mode;
    const char *name;
};
// The order here is the order tlsModeNames lists; a mode left out of the table would make
// tlsModeName return an empty text and tlsModeNamed never yield it.
const ModeName kModes[] = {{TlsMode::Off, "off"},
                           {TlsMode::Preferred, "preferred"},
                           {TlsMode::Required, "required"},
                           {TlsMode::VerifyCa, "verify-ca"},
                           {TlsMode::VerifyIdentity, "verify-identity"}};

using OpenSsl::Bio;
using OpenSsl::Certificate;
using OpenSsl::PrivateKey;

// A key protected by a passphrase is read as no key: nobody is there to
// type the phrase, and the driver could not read it either.
int noPassphrase(char *, int, int, void *)
{
    return 0;
}

Bio fileBio(const QString &path)
{
    // The handle is null when the file cannot be opened, and both readers below test it before
    // reading.
    return Bio(BIO_new_file(QFile::encodeName(path).constData(), "r"));
}

Certificate firstCertificate(const QString &path)
{
    const Bio in = fileBio(path);
    // Only the first PEM certificate is read; a file with none, or one that cannot be opened,
    // gives a null Certificate, which callers test as false.
    return Certificate(in ? PEM_read_bio_X509(in.get(), nullptr, noPassphrase, nullptr) : nullptr);
}

PrivateKey privateKey(const QString &path)
{
    const Bio in = fileBio(path);
    return PrivateKey(in ? PEM_read_bio_PrivateKey(in.get(), nullptr, noPassphrase, nullptr) : nullptr);
}

} // namespace

// The name is trimmed and compared without case, so " Verify-CA " gives VerifyCa; an unknown name
// gives nullopt.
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

QString tlsFileProblem(const QString &given, const QDir &base, TlsFile kind, QString *absolute)
{
    *absolute = QFileInfo(base, given).absoluteFilePath();
    const QString &path = *absolute;
    // Tested on the name as given rather than the path, since the driver would trim those blanks
    // and open another file than the one checked here.
    if (given != given.trimmed())
        return QStringLiteral("begins or ends with a blank");
    // Tested on the absolute path, which is what goes into the connection text, so a base folder
    // holding one of these characters is refused as well.
    for (const QChar c : path)
        if (c == u';' || c == u'{' || c == u'}' || c.category() == QChar::Other_Control)
            return QStringLiteral("holds a character a connection text cannot take (';', '{', '}' or a control "
                                  "character)");
    // stat() tells a file that is not there from one behind a folder the
    // user may not enter.
    struct stat info;
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return errno == ENOENT || errno == ENOTDIR ? QStringLiteral("does not exist") : QStringLiteral("cannot be read");
    // A folder or device passes stat but cannot hold PEM text.
    if (!S_ISREG(info.st_mode))
        return QStringLiteral("is not a file");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("cannot be read");
    file.close();
    switch (kind) {
    case TlsFile::Authority:
    case TlsFile::Certificate:
        // An authority file passes when its first certificate reads; any later certificates in it
        // are not looked at here.
        if (!firstCertificate(path))
            return QStringLiteral("holds no certificate in PEM");
        break;
    case TlsFile::Key:
        if (!privateKey(path))
            return QStringLiteral("holds no private key in PEM that can be read without a passphrase");
        break;
    }
    return {};
}

QString tlsKeyMismatch(const QString &cert, const QString &key)
{
    const Certificate c = firstCertificate(cert);
    const PrivateKey k = privateKey(key);
    // A file that no longer reads counts as a mismatch too; X509_check_private_key gives 1 only
    // when the key belongs to the certificate's public key.
    if (!c || !k || X509_check_private_key(c.get(), k.get()) != 1)
        return QStringLiteral("is not the key of the certificate");
    return {};
}

namespace {
// Gives the 64 upper-case digits of one pin, or empty when it is none. Example: "
// sha256:ab:cd:..." with 32 pairs loses its blanks and prefix, matches withColons, and becomes
// "ABCD...".
QString pinDigits(const QString &pin)
{
    QString digits = pin.trimmed();
    if (digits.startsWith(QLatin1String("sha256:"), Qt::CaseInsensitive))
        digits = digits.mid(7);
    static const QRegularExpression withColons(QStringLiteral("^[0-9A-Fa-f]{2}(:[0-9A-Fa-f]{2}){31}$"));
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Fa-f]{64}$"));
    if (!withColons.match(digits).hasMatch() && !plain.match(digits).hasMatch())
        return {};
    return digits.remove(u':').toUpper();
}
} // namespace

QStringList tlsPins(const QString &list, QString *bad)
{
    QStringList pins;
    // Empty items between commas are skipped, so "A,,B" holds two pins, but an item of blanks only
    // reaches pinDigits and is reported bad; an empty list gives no pins and leaves *bad
    // untouched.
    for (const QString &pin : list.split(u',', Qt::SkipEmptyParts)) {
        const QString digits = pinDigits(pin);
        if (digits.isEmpty()) {
            *bad = pin;
            // One bad pin voids the whole list, so a partial set is never used; *bad holds the
            // item as written, blanks included.
            return {};
        }
        pins << digits;
    }
    return pins;
}

QString tlsFingerprintText(const QString &digits)
{
    QStringList pairs;
    // Walks two digits at a time, so "ABCDEF" gives "AB:CD:EF"; an odd last digit is dropped.
    for (qsizetype i = 0; i + 1 < digits.size(); i += 2)
        pairs << digits.mid(i, 2);
    return pairs.join(u':');
}

QString tlsRefusal(const QSqlError &error)
{
    // Both texts are joined so a phrase found in either the server's or the driver's part counts.
    const QString text = error.databaseText() + u' ' + error.driverText();
    const auto says = [&](const char *words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    if (says("server does not support it") || says("server doesn't support"))
        return QStringLiteral("offers no encryption");
    if (says("Fingerprint verification"))
        return QStringLiteral("showed another certificate than the one it had just shown");
    // The server's alert about the certificate the workstation showed (or
    // did not show).
    if (says("alert unknown ca") || says("alert bad certificate") || says("alert certificate required")
        || says("alert certificate unknown") || says("alert certificate expired")
        || says("alert certificate revoked") || says("alert unsupported certificate") || says("alert access denied"))
        return QStringLiteral("refused the workstation's certificate");
    return {};
}
