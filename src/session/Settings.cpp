/*
 * Reads and writes text values in a per-user INI store through QSettings, with each call opening
 * its own QSettings object so nothing is held between calls. readValue reports whether the value
 * came back as a list and whether the key exists, and read() keeps only the text. fileOf() names
 * the file a key is taken from, for messages, and write() flushes at once and reports failure.
 */
#include "session/Settings.h"

#include <QSettings>

namespace Settings {

namespace {
QString path(const QString &section, const QString &key)
{
    // Joins section and key into QSettings' group path; for example, "ServerIp" and "Tls" give
    // "ServerIp/Tls".
    return section + u'/' + key;
}
} // namespace

Value readValue(const QString &section, const QString &key)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"), QStringLiteral("Orvanta"));
    const QVariant value = s.value(path(section, key));
    // Presence is asked separately because an absent key and "Tls=" both give an empty text.
    const bool present = s.contains(path(section, key));
    // An unquoted comma makes QSettings return a string list; joining it with ',' gives back "a,b"
    // for "Servers=a,b".
    if (value.typeId() == QMetaType::QStringList)
        return {value.toStringList().join(u','), true, present};
    return {value.toString(), false, present};
}

QString read(const QString &section, const QString &key)
{
    return readValue(section, key).text;
}

QString fileOf(const QString &section, const QString &key)
{
    QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"), QStringLiteral("Orvanta"));
    // With fallbacks off, contains() looks at the user file alone; otherwise a key found only in
    // the system file would report the user file.
    user.setFallbacksEnabled(false);
    if (user.contains(path(section, key)))
        return user.fileName();
    QSettings system(QSettings::IniFormat, QSettings::SystemScope, QStringLiteral("Orvanta"), QStringLiteral("Orvanta"));
    // The system file's name is returned even when that file lacks the key too.
    return system.fileName();
}

bool write(const QString &section, const QString &key, const QString &value)
{
    QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Orvanta"), QStringLiteral("Orvanta"));
    s.setValue(path(section, key), value);
    // sync() writes now so that status() reflects this write rather than a later one.
    s.sync();
    return s.status() == QSettings::NoError;
}

} // namespace Settings
