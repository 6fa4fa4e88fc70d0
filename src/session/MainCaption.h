#pragma once

#include <QString>

struct Session;

// The main window's caption and work-group panel, rebuilt whole from the
// session every time. Users whose UserType is true are marked with "*".

// Unit and user only: written when the main window loads and after a unit
// switch.
QString shortMainCaption(const Session &s);

// Unit, user, version code and product name: written by product selection.
QString fullMainCaption(const Session &s, const QString &versionCode, const QString &productName);

// Status bar panel 3.
QString workGroupText(const Session &s, const QString &groupName);
