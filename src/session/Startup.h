#pragma once

#include "db/ServerAddress.h"
#include "db/TlsSettings.h"
#include "db/WaitBounds.h"
#include "session/Messages.h"

#include <QString>

class DbConnection;

// The start-up road up to the splash window: date format, version code in the
// settings store, server address, the one connection, the version gate.
// Each failure has shown its one message when this returns.
enum class StartupResult { Started, SettingsFailed, ConnectFailed, Unauthorized, WrongVersion };

StartupResult runStartup();

// The version gate: the server's version table must list this program under
// pack code SLIP at exactly versionCode(). Start-up and the command line
// both pass it; a refusal comes with its exact message text and icon.
// Throws DbError when the table cannot be read.
struct VersionCheck
{
    StartupResult result = StartupResult::Started; // Started, Unauthorized or WrongVersion
    QString message;
    MsgIcon icon = MsgIcon::None;
};
VersionCheck checkVersion(DbConnection &db);

// Where the version message sends the user for the latest update.
QString updateContactAddress();

// The servers the settings store points at: section "ServerIp", key
// "ServerIP" for the address and, only when present, key "ServerPort" for its
// port; the optional key "Servers" lists further servers (host[:port],
// comma-separated) tried after it, whether the store holds it as one text
// or, unquoted, as a list. The address is used as it is stored (only the
// exact text "127.0.0.1" is the local form; "127.0.0.1 " is a remote
// address); what could change the connection text, or is no server at all,
// is refused, and so is a list where one value belongs, naming the setting
// and its file.
//
// Beside them, how the connection is encrypted: key "Tls" (off, preferred,
// required, verify-ca, verify-identity; preferred when absent), "TlsCa" (the
// authority's certificates in PEM), "TlsCert" and "TlsKey" (a client
// certificate), "TlsPin" (the server certificate's SHA-256 fingerprints
// accepted, comma-separated). A file named relative is taken from the
// settings file's folder; one that cannot be read or does not hold what it
// is named for, a key that is not the certificate's, a Tls that is no mode
// (nothing after "=" included) or a pin that is no fingerprint is refused.
// An authority or a pin without a mode asks for verify-ca or required; with
// a mode that does not use it, it is refused, naming both.
struct TlsOrigins
{
    // "the setting Tls in section ServerIp of FILE", "--tls"; empty when
    // not given.
    QString mode, ca, cert, key, pin;
};
struct ServerSettings
{
    QString serverIp; // as stored
    QString port;     // as a number, or empty for the standard port
    QString connectionText;
    QList<ServerEndpoint> alternates;
    TlsSettings tls;
    TlsOrigins tlsOrigins;
    QString refusal; // not empty: nothing may be connected
};
// The settings, read and checked. settleTls false leaves the encryption's
// settings as read, for options to change before settleTls() decides.
ServerSettings configuredServers(bool settle = true);

// Settles what the encryption's settings ask for together (an authority
// alone asks for verify-ca, a pin alone for required) and refuses what
// cannot go together, naming each setting or option involved: empty when
// nothing is refused.
QString settleTls(TlsSettings *tls, const TlsOrigins &origins);

// A value as it may be shown in a message: control characters written as
// \xNN, so that a refusal shows what is in the file.
QString shownValue(const QString &value);

// The encryption options of a command line over the settings' (each given
// one replaces its setting; files relative to the working folder), then
// settled as above: the refusal, naming the option, when one is no mode, no
// file to be read or no pin, or when they do not go together.
struct TlsOptions
{
    QString mode, ca, cert, key; // null when not given
    QStringList pins;            // as given, each maybe a comma-separated list
};
QString applyTlsOptions(ServerSettings *servers, const TlsOptions &options);

// The wait bounds in the settings store: section "Timeouts", keys
// "ConnectSeconds", "StatementSeconds" and "LockWaitSeconds", each a whole
// number of seconds from 1 to 120; a key absent or out of range keeps its
// default (120, 120 and 60).
WaitBounds configuredWaitBounds();

// Counts the splash window's timer ticks: the level climbs by 5 to 50 over
// ten ticks and falls back to 0 over the next ten; tick() returns true on the
// tick that hands over to the login.
class SplashSequence
{
public:
    bool tick();
    int level() const { return m_level; }

private:
    int m_steps = 0;
    int m_level = 0;
};
