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

QString shownValue(const QString &value)
{
    QString shown;
    for (const QChar c : value)
        shown += c.isPrint() ? QString(c) : QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QLatin1Char('0'));
    return shown;
}

ServerSettings configuredServers()
{
    const QString section = QStringLiteral("ServerIp");
    ServerSettings result;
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
    if (port.isList || (!portText.isEmpty() && portNumber(portText) == 0)) {
        refuse(QStringLiteral("ServerPort"), port.text, QStringLiteral("a port number from 1 to 65535"));
        return result;
    }
    QString bad;
    if (!parseServerList(servers.text, &result.alternates, &bad)) {
        refuse(QStringLiteral("Servers"), bad, QStringLiteral("a list of servers (host or host:port, comma-separated)"));
        result.alternates.clear();
        return result;
    }
    const Settings::Value mode = Settings::readValue(section, QStringLiteral("Tls"));
    if (!mode.text.trimmed().isEmpty()) {
        const std::optional<TlsMode> named = mode.isList ? std::nullopt : tlsModeNamed(mode.text);
        if (!named) {
            refuse(QStringLiteral("Tls"), mode.text, QStringLiteral("one of ") + tlsModeNames());
            return result;
        }
        result.tls.mode = *named;
        result.tls.chosen = true;
    }
    for (const auto &[key, file] : {std::pair{QStringLiteral("TlsCa"), &result.tls.ca},
                                    std::pair{QStringLiteral("TlsCert"), &result.tls.cert},
                                    std::pair{QStringLiteral("TlsKey"), &result.tls.key}}) {
        const QString value = Settings::read(section, key).trimmed();
        if (value.isEmpty())
            continue;
        // Relative to the file the setting is in.
        *file = QFileInfo(QFileInfo(Settings::fileOf(section, key)).dir(), value).absoluteFilePath();
        if (const QString problem = tlsFileProblem(*file); !problem.isEmpty()) {
            refuse(key, value, QStringLiteral("a file that can be read (it ") + problem + u')');
            return result;
        }
    }
    result.serverIp = serverIp.text;
    result.port = portText.isEmpty() ? QString() : QString::number(portNumber(portText));
    result.connectionText = DbConnection::connectionString(result.serverIp, result.port);
    return result;
}

QString applyTlsOptions(TlsSettings *tls, const QString &mode, const QString &ca, const QString &cert,
                        const QString &key)
{
    if (!mode.isNull()) {
        const std::optional<TlsMode> named = tlsModeNamed(mode);
        if (!named)
            return QStringLiteral("--tls must be one of ") + tlsModeNames() + u'.';
        tls->mode = *named;
        tls->chosen = true;
    }
    for (const auto &[option, given, file] : {std::tuple{QStringLiteral("--tls-ca"), ca, &tls->ca},
                                              std::tuple{QStringLiteral("--tls-cert"), cert, &tls->cert},
                                              std::tuple{QStringLiteral("--tls-key"), key, &tls->key}}) {
        if (given.isNull())
            continue;
        *file = QFileInfo(given).absoluteFilePath();
        if (const QString problem = tlsFileProblem(*file); !problem.isEmpty())
            return option + QStringLiteral(" must name a file that can be read: ") + given + QStringLiteral(" ")
                 + problem + u'.';
    }
    return {};
}

WaitBounds configuredWaitBounds()
{
    WaitBounds bounds;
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
    SetShortDateFormat();
    if (!Settings::write(QStringLiteral("Version"), QStringLiteral("VersionCode"), versionCode())) {
        // An unwritable settings store would otherwise end the program with
        // nothing but a crash report.
        showMessage(QStringLiteral("The program's settings could not be saved. Please check that your settings "
                                   "folder is writable, then start the program again."),
                    MsgIcon::Critical);
        return StartupResult::SettingsFailed;
    }

    const ServerSettings servers = configuredServers();
    if (!servers.refusal.isEmpty()) {
        showMessage(servers.refusal + QStringLiteral(" Please correct it, then start the program again."),
                    MsgIcon::Critical);
        return StartupResult::SettingsFailed;
    }
    try {
        DbConnection &db = DbConnection::main();
        db.setWaitBounds(configuredWaitBounds());
        db.setTls(servers.tls);
        db.open(servers.connectionText, servers.alternates);

        const VersionCheck version = checkVersion(db);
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
    if (m_steps >= 50) {
        m_level -= 5;
    } else {
        m_steps += 5;
        m_level += 5;
    }
    return m_level <= 0;
}
