#pragma once

#include <QString>
#include <cstdint>
#include <stdexcept>

// The numeric value of a text: its leading number, blanks ignored, reading
// stops at the first character that cannot continue a number, no number
// gives 0 ("50" → 50, " 12.5x" → 12.5, "abc" → 0).
double numericValue(const QString &text);

// A value that does not fit where the data model keeps it.
class RangeError : public std::range_error
{
public:
    using std::range_error::range_error;
};

// Whole numbers as the data model keeps them: the nearest whole number, a
// half to the even neighbour. Throws RangeError outside the type's range.
std::int16_t toInt16(double value);
std::int32_t toInt32(double value);
