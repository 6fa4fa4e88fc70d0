#pragma once

#include <QString>

// The per-user settings store: text values addressed by section and key under
// the application "Orvanta". A value never written reads as empty.
// On this platform it is QSettings' user file (~/.config/Orvanta/Orvanta.ini,
// or under $XDG_CONFIG_HOME); a key it lacks is read from the system-wide
// /etc/xdg/Orvanta/Orvanta.ini (or under $XDG_CONFIG_DIRS).
namespace Settings {

// A value as the store holds it. An INI line with commas outside quotes
// ("Servers=a,b") is a list of texts to the store; its text is the list
// joined with commas again, as it was written.
struct Value
{
    QString text;
    bool isList = false;
    bool present = false; // the key is in a file, even with nothing after "="
};
Value readValue(const QString &section, const QString &key);
// The text of a value, a list's joined with commas.
QString read(const QString &section, const QString &key);
// The file a value is read from: the user's file when it holds the key,
// else the system-wide one.
QString fileOf(const QString &section, const QString &key);
// Returns false when the store could not be written.
bool write(const QString &section, const QString &key, const QString &value);

} // namespace Settings
