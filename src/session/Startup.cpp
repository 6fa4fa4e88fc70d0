/*
 * Turns the settings store into a checked server list with encryption settings, lets command-line
 * options override them, and drives start-up. configuredServers checks each setting in a fixed
 * order, stops at the first refusal, and records where each encryption setting came from.
 * applyTlsOptions overwrites those fields and origins from options, and both paths finish in
 * settleTls, which fills in an implied mode and refuses combinations that do not go together,
 * naming their origins. runStartup shows one message for whichever step fails and returns its
 * result, while SplashSequence counts the splash timer's ticks.
 */
#include "session/Startup.h"

#include "session/Messages.h"
#include "session/Session.h"
#include "session/Settings.h"
#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>
#include <QVariant>

#include <tuple>

QString updateContactAddress()
{
    return QStringLiteral("circulation-it@orvanta.in");
}

namespace {
// Shared by the settings check and the --tls-pin option, so both refusals describe the same
// accepted form.
const QString kPinForm = QStringLiteral("a certificate's SHA-256 fingerprint (sha256: and 64 hex digits, with or "
                                        "without colons, as openssl x509 -fingerprint -sha256 prints them)");
} // namespace

QString shownValue(const QString &value)
{
    QString shown;
    // Printable characters are kept and others become \x with at least two hex digits; for
    // example, a tab shows as \x09, so invisible characters in a setting appear in the refusal.
    for (const QChar c : value)
        shown += c.isPrint() ? QString(c) : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    return shown;
}

ServerSettings configuredServers(bool settle)
{
    const QString section = QStringLiteral("ServerIp");
    ServerSettings result;
    // Fills result.refusal with the setting, section, file and the value as shownValue writes it.
    // Each caller returns right after, so only the first problem is reported.
    const auto refuse = [&](const QString &key, const QString &value, const QString &what) {
        result.refusal = QStringLiteral("The setting %1 in section %2 of %3 is not %4: \"%5\".")
                             .arg(key, section, Settings::fileOf(section, key), what, shownValue(value));
    };
    const Settings::Value serverIp = Settings::readValue(section, QStringLiteral("ServerIP"));
    const Settings::Value port = Settings::readValue(section, QStringLiteral("ServerPort"));
    const Settings::Value servers = Settings::readValue(section, QStringLiteral("Servers"));
    // An absent address is the driver's default host, as it always was.
    if (serverIp.isList || serverIp.text.contains(u',')) {
        refuse(QStringLiteral("ServerIP"), serverIp.text,
               QStringLiteral("one host name or IP address (further servers go under Servers)"));
        return result;
    }
    if (!serverIp.text.isEmpty() && !isStoredServerAddress(serverIp.text)) {
        refuse(QStringLiteral("ServerIP"), serverIp.text, QStringLiteral("a host name or an IP address"));
        return result;
    }
    const QString portText = port.text.trimmed();
    // A port that is given but for which portNumber yields 0 is refused; an empty or blank port
    // stays empty, meaning the standard port.
    if (port.isList || (!portText.isEmpty() && portNumber(portText) == 0)) {
        refuse(QStringLiteral("ServerPort"), port.text, QStringLiteral("a port number from 1 to 65535"));
        return result;
    }
    QString bad;
    if (!parseServerList(servers.text, &result.alternates, &bad)) {
        refuse(QStringLiteral("Servers"), bad, QStringLiteral("a list of servers (host or host:port, comma-separated)"));
        // Drops whatever parseServerList filled in before it failed, so a refused result carries
        // no alternates.
        result.alternates.clear();
        return result;
    }
    const auto origin = [&](const QString &key) {
        return QStringLiteral("the setting %1 in section %2 of %3").arg(key, section, Settings::fileOf(section, key));
    };
    const Settings::Value mode = Settings::readValue(section, QStringLiteral("Tls"));
    // Checked by presence rather than by text, so "Tls=" with nothing after it is refused as no
    // mode instead of being treated as absent.
    if (mode.present) {
        // Nothing after "=" is no mode either, as --tls '' is not.
        const std::optional<TlsMode> named = mode.isList ? std::nullopt : tlsModeNamed(mode.text);
        if (!named) {
            refuse(QStringLiteral("Tls"), mode.text, QStringLiteral("one of ") + tlsModeNames());
            return result;
        }
        result.tls.mode = *named;
        result.tls.chosen = true;
        result.tlsOrigins.mode = origin(QStringLiteral("Tls"));
    }
    // Each tuple binds a key to the field it fills and the origin it records, so one loop handles
    // TlsCa, TlsCert and TlsKey alike. The origin is set only once the file passes.
    for (const auto &[key, kind, file, from] :
         {std::tuple{QStringLiteral("TlsCa"), TlsFile::Authority, &result.tls.ca, &result.tlsOrigins.ca},
          std::tuple{QStringLiteral("TlsCert"), TlsFile::Certificate, &result.tls.cert, &result.tlsOrigins.cert},
          std::tuple{QStringLiteral("TlsKey"), TlsFile::Key, &result.tls.key, &result.tlsOrigins.key}}) {
        const Settings::Value value = Settings::readValue(section, key);
        if (value.text.isEmpty())
            continue;
        // Relative to the file the setting is in; checked as written, blanks
        // at the ends included.
        const QString problem =
            value.isList ? QStringLiteral("holds a list")
                         : tlsFileProblem(value.text, QFileInfo(Settings::fileOf(section, key)).dir(), kind, file);
        if (!problem.isEmpty()) {
            refuse(key, value.text, QStringLiteral("a file that can be used (it ") + problem + u')');
            return result;
        }
        *from = origin(key);
    }
    const Settings::Value pins = Settings::readValue(section, QStringLiteral("TlsPin"));
    if (!pins.text.trimmed().isEmpty()) {
        QString bad;
        result.tls.pins = tlsPins(pins.text, &bad);
        // bad stays null unless some part of the text was no fingerprint; in that case the whole
        // value is shown in the refusal.
        if (!bad.isNull()) {
            refuse(QStringLiteral("TlsPin"), pins.text, kPinForm);
            return result;
        }
        result.tlsOrigins.pin = origin(QStringLiteral("TlsPin"));
    }
    // With settle false the refusal stays empty here, and the caller applies options and calls
    // settleTls itself.
    if (settle)
        result.refusal = settleTls(&result.tls, result.tlsOrigins);
    // Any refusal returns before serverIp, port and connectionText are filled, so refused settings
    // yield no connection text.
    if (!result.refusal.isEmpty())
        return result;
    result.serverIp = serverIp.text;
    // The port is stored as portNumber's result written out again, or left empty when none was
    // given.
    result.port = portText.isEmpty() ? QString() : QString::number(portNumber(portText));
    result.connectionText = DbConnection::connectionString(result.serverIp, result.port);
    return result;
}

namespace {
// A refusal that begins with a setting's name ("the setting Tls ...").
QString sentence(QString text)
{
    // Origins begin with "the setting ...", so the first letter is raised to start the message; an
    // option origin such as "--tls-cert" is left unchanged.
    if (!text.isEmpty())
        text[0] = text.at(0).toUpper();
    return text;
}

QString tlsConflict(TlsSettings *tls, const TlsOrigins &origins)
{
    // When no mode was given anywhere, an authority implies VerifyCa, and otherwise a pin implies
    // Required. chosen is set when either was given.
    if (origins.mode.isEmpty()) {
        // An authority or a pin given alone says what is wanted, as MySQL's
        // clients take an authority alone.
        if (!tls->ca.isEmpty())
            tls->mode = TlsMode::VerifyCa;
        else if (!tls->pins.isEmpty())
            tls->mode = TlsMode::Required;
        tls->chosen = tls->chosen || !tls->ca.isEmpty() || !tls->pins.isEmpty();
    } else {
        const QString mode = tlsModeName(tls->mode);
        // Modes are compared by their order in TlsMode, so any mode ordered below VerifyCa would
        // ignore the authority and is refused.
        if (!tls->ca.isEmpty() && tls->mode < TlsMode::VerifyCa)
            return QStringLiteral("%1 names an authority to check the server's certificate by, but %2 is %3, which "
                                  "checks no certificate: make it verify-ca or verify-identity, or leave the "
                                  "authority out.")
                .arg(origins.ca, origins.mode, mode);
        if (!tls->pins.isEmpty() && tls->mode < TlsMode::Required)
            return QStringLiteral("%1 pins the server's certificate, but %2 is %3, which does not always encrypt: "
                                  "make it required, verify-ca or verify-identity, or leave the pin out.")
                .arg(origins.pin, origins.mode, mode);
        // The system's authorities sign certificates for any name: without
        // the name's check, any of them would pass.
        if (tls->mode == TlsMode::VerifyCa && tls->ca.isEmpty())
            return QStringLiteral("%1 is verify-ca, which needs the authority that signed the server's certificate "
                                  "(TlsCa, or --tls-ca on the command line).")
                .arg(origins.mode);
    }
    // The client-certificate checks apply whether or not a mode was given: the certificate and key
    // must both be present, or neither.
    if (!tls->cert.isEmpty() && tls->key.isEmpty())
        return QStringLiteral("%1 names a client certificate without its key (TlsKey, or --tls-key on the command "
                              "line).")
            .arg(origins.cert);
    if (tls->cert.isEmpty() && !tls->key.isEmpty())
        return QStringLiteral("%1 names a key without its client certificate (TlsCert, or --tls-cert on the "
                              "command line).")
            .arg(origins.key);
    // tlsKeyMismatch returns a non-empty text when the key does not belong to the certificate;
    // only then does the refusal name both files and their origins.
    if (!tls->cert.isEmpty() && !tlsKeyMismatch(tls->cert, tls->key).isEmpty())
        return QStringLiteral("The key %1 (%2) is not the key of the client certificate %3 (%4).")
            .arg(tls->key, origins.key, tls->cert, origins.cert);
    return {};
}
} // namespace

QString settleTls(TlsSettings *tls, const TlsOrigins &origins)
{
    return sentence(tlsConflict(tls, origins));
}

QString applyTlsOptions(ServerSettings *servers, const TlsOptions &options)
{
    TlsSettings *tls = &servers->tls;
    TlsOrigins *origins = &servers->tlsOrigins;
    // A null mode means --tls was not given; an empty but given value still goes through
    // tlsModeNamed and can be refused.
    if (!options.mode.isNull()) {
        const std::optional<TlsMode> named = tlsModeNamed(options.mode);
        if (!named)
            return QStringLiteral("--tls must be one of ") + tlsModeNames() + u'.';
        tls->mode = *named;
        tls->chosen = true;
        origins->mode = QStringLiteral("--tls");
    }
    // Uses the same tuple pattern as the settings loop, but paths are resolved against the working
    // folder and the origin becomes the option's name.
    for (const auto &[option, given, kind, file, from] :
         {std::tuple{QStringLiteral("--tls-ca"), options.ca, TlsFile::Authority, &tls->ca, &origins->ca},
          std::tuple{QStringLiteral("--tls-cert"), options.cert, TlsFile::Certificate, &tls->cert, &origins->cert},
          std::tuple{QStringLiteral("--tls-key"), options.key, TlsFile::Key, &tls->key, &origins->key}}) {
        if (given.isNull())
            continue;
        const QString problem = tlsFileProblem(given, QDir::current(), kind, file);
        if (!problem.isEmpty())
            return option + QStringLiteral(" must name a file that can be used: ") + given + QStringLiteral(" ")
                 + problem + u'.';
        *from = option;
    }
    if (!options.pins.isEmpty()) {
        // Any --tls-pin replaces the settings' pins entirely. Each given value may itself hold
        // several comma-separated fingerprints, which are appended in order.
        tls->pins.clear();
        for (const QString &given : options.pins) {
            QString bad;
            tls->pins << tlsPins(given, &bad);
            if (!bad.isNull())
                return QStringLiteral("--tls-pin must be ") + kPinForm + QStringLiteral(": ") + bad + u'.';
        }
        // Refused when the given values together produced no fingerprint without reporting a bad
        // part.
        if (tls->pins.isEmpty())
            return QStringLiteral("--tls-pin must be ") + kPinForm + u'.';
        origins->pin = QStringLiteral("--tls-pin");
    }
    // Settles the merged settings, so an origin from an option and one left from the settings file
    // can be named side by side.
    return settleTls(tls, *origins);
}

WaitBounds configuredWaitBounds()
{
    WaitBounds bounds;
    // A value that is not a whole number, or is below 1 or above kMaximumSeconds, leaves the field
    // at its default. For example, "0" and "30s" keep the default, while " 30 " becomes 30.
    const auto read = [](const char *key, int &seconds) {
        bool ok = false;
        const int value = Settings::read(QStringLiteral("Timeouts"), QLatin1String(key)).trimmed().toInt(&ok);
        if (ok && value >= 1 && value <= WaitBounds::kMaximumSeconds)
            seconds = value;
    };
    read("ConnectSeconds", bounds.connectSeconds);
    read("StatementSeconds", bounds.statementSeconds);
    read("LockWaitSeconds", bounds.lockWaitSeconds);
    return bounds;
}

VersionCheck checkVersion(DbConnection &db)
{
    VersionCheck check;
    const DbConnection::ActivityScope named(db, QStringLiteral("checking the program's version"));
    QSqlQuery q = db.query(QStringLiteral("Select * from circulation0809.versionmaster where pack_code='SLIP'"));
    // No row for the pack code means the program is not listed, which is refused as Unauthorized
    // with a critical icon.
    if (!q.next()) {
        check.result = StartupResult::Unauthorized;
        check.message = QStringLiteral("Unauthorized Application.  ");
        check.icon = MsgIcon::Critical;
    } else if (q.value(QStringLiteral("version_code")).toString() != versionCode()) {
        check.result = StartupResult::WrongVersion;
        check.message = QStringLiteral("You are Currently using  Version [") + versionCode() + QStringLiteral("].")
                      + u'\n' + u'\n' + QStringLiteral("Latest Update is available at '") + updateContactAddress()
                      + QStringLiteral("'.");
        check.icon = MsgIcon::Information;
    }
    return check;
}

StartupResult runStartup()
{
    // The date format comes first, then the version code is written to the store; a failed write
    // stops before any setting is read.
    SetShortDateFormat();
    if (!Settings::write(QStringLiteral("Version"), QStringLiteral("VersionCode"), versionCode())) {
        // An unwritable settings store would otherwise end the program with
        // nothing but a crash report.
        showMessage(QStringLiteral("The program's settings could not be saved. Please check that your settings "
                                   "folder is writable, then start the program again."),
                    MsgIcon::Critical);
        return StartupResult::SettingsFailed;
    }

    // Settings are read and settled here. A refusal is shown with the request to correct it, and
    // nothing is connected.
    const ServerSettings servers = configuredServers();
    if (!servers.refusal.isEmpty()) {
        showMessage(servers.refusal + QStringLiteral(" Please correct it, then start the program again."),
                    MsgIcon::Critical);
        return StartupResult::SettingsFailed;
    }
    try {
        // Wait bounds and encryption are set on the main connection before open(), which receives
        // both the main connection text and the alternates.
        DbConnection &db = DbConnection::main();
        db.setWaitBounds(configuredWaitBounds());
        db.setTls(servers.tls);
        db.open(servers.connectionText, servers.alternates);

        const VersionCheck version = checkVersion(db);
        // Started means the version gate passed; otherwise the gate's own message and icon are
        // shown and its result is returned.
        if (version.result != StartupResult::Started) {
            showMessage(version.message, version.icon);
            return version.result;
        }
    } catch (const DbError &e) {
        // A server refused for the encryption asked for: the clerk hears
        // why, to pass on to whoever looks after the server.
        const QString why = e.kind() == DbError::Kind::Insecure ? QStringLiteral("\n\n") + e.note() : QString();
        showMessage(QStringLiteral("Connecting to the server failed.. Please Try again.. ") + why,
                    MsgIcon::Information);
        return StartupResult::ConnectFailed;
    } catch (const std::exception &) {
        showMessage(QStringLiteral("Connecting to the server failed.. Please Try again.. "), MsgIcon::Information);
        return StartupResult::ConnectFailed;
    }
    return StartupResult::Started;
}

bool SplashSequence::tick()
{
    // Ten ticks raise m_steps and m_level to 50. Each later tick lowers the level by 5, so the
    // level reaches 0 and tick() returns true on the twentieth call.
    if (m_steps >= 50) {
        m_level -= 5;
    } else {
        m_steps += 5;
        m_level += 5;
    }
    return m_level <= 0;
}
