#pragma once

#include <QString>

class DbConnection;

// Routines shared by the windows and the slip engine. The window routines
// (IsFormLoaded, SelectAllText, CenterForm) live with the widgets, in
// windows/WindowRoutines.h.

// Makes "dd-MMM-yyyy" the program's short date format (and, on Windows, the
// user's short date format, as the circulation office expects).
void SetShortDateFormat();

// Name lookups: the first row's column as text, or the fixed message and an
// empty text when the code has no row. They throw DbError when the query fails.
QString GetProductName(const QString &code);
QString GetSchemeCombination(const QString &code); // for the session's product
QString GetUserGroupName(const QString &code);

// Filters a typed character code for number boxes: the minus sign, the
// letter m, the digits, the point and backspace pass; everything else
// becomes 0, which the box ignores.
void NumericKeyFilter(qint16 &keyAscii);

// The first column of the first row as text; no row gives the empty text and
// a null value gives "0". Throws DbError when the query fails.
QString GetScalar(const QString &query);
QString GetScalar(const QString &query, DbConnection &connection);
