#pragma once

#include <QString>

// The start-up road up to the splash window: date format, version code in the
// settings store, server address, the one connection, the version gate.
// Each failure has shown its one message when this returns.
enum class StartupResult { Started, SettingsFailed, ConnectFailed, Unauthorized, WrongVersion };

StartupResult runStartup();

// Where the version message sends the user for the latest update.
QString updateContactAddress();

// The connection text the settings store points at: section "ServerIp", key
// "ServerIP" for the address and, only when present, key "ServerPort".
QString configuredConnectionString();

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
