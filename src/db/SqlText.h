#pragma once

#include <QString>
#include <QStringList>

// The one way a value enters statement text. The system's statements carry
// their own quotes around every text value ("...code='" + value + "'"), so this
// returns what goes between those quotes: single quotes doubled, backslashes
// escaped. A value passed through here can never end the literal early, and it
// arrives in the table exactly as it was.
QString sqlValue(const QString &value);

// Values for an "in (...)" list, each quoted and passed through sqlValue():
// 'a','b'. Empty for no values.
QString sqlValueList(const QStringList &values);

// A number written into statement text: whole numbers without a decimal
// point, anything else in the shortest form that reads back to the same value.
QString sqlNumber(double value);
QString sqlNumber(qint64 value);
