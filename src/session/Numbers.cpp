/*
 * numericValue drops blank characters and replaces non-ASCII ones with a byte no rule accepts. It
 * then copies the longest leading sign, digits, fraction and exponent, and parses that with
 * strtod. toInt16 and toInt32 round half to even and throw RangeError when the result falls
 * outside the type.
 */
#include "session/Numbers.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

double numericValue(const QString &text)
{
    std::string s;
    s.reserve(text.size());
    for (const QChar c : text) {
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r')
            continue; // blanks are ignored wherever they stand
        // A control byte that is not a digit, sign, point or e, so reading stops at the first
        // non-ASCII character.
        s.push_back(c.unicode() < 128 ? static_cast<char>(c.unicode()) : '\x01');
    }
    std::size_t i = 0;
    std::string num;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        num.push_back(s[i++]);
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
        num.push_back(s[i++]);
        digits = true;
    }
    if (i < s.size() && s[i] == '.') {
        num.push_back(s[i++]);
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
            num.push_back(s[i++]);
            digits = true;
        }
    }
    // A sign or point with no digits, such as "-.", gives 0.
    if (!digits)
        return 0.0;
    // The exponent is kept only when it has digits: "12e" and "12e+" read as 12, and "1.5e2" reads
    // as 150.
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        std::string exp = "e";
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            exp.push_back(s[j++]);
        bool expDigits = false;
        while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            exp.push_back(s[j++]);
            expDigits = true;
        }
        if (expDigits)
            num += exp;
    }
    const double v = std::strtod(num.c_str(), nullptr);
    // "1e999" makes strtod return infinity, which becomes 0 here.
    return std::isfinite(v) ? v : 0.0;
}

namespace {
template <typename T>
T roundTo(double value, const char *what)
{
    // Under the default rounding mode, 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(value); // the default rounding mode is to even
    // Checked after rounding: 32767.4 fits in 16 bits, but 32767.5 rounds to 32768 and throws; NaN
    // fails isfinite.
    if (!std::isfinite(r) || r < std::numeric_limits<T>::min() || r > std::numeric_limits<T>::max())
        throw RangeError(std::string("value ") + std::to_string(value) + " does not fit in " + what);
    return static_cast<T>(r);
}
} // namespace

std::int16_t toInt16(double value)
{
    return roundTo<std::int16_t>(value, "a 16-bit whole number (-32768 to 32767)");
}

std::int32_t toInt32(double value)
{
    return roundTo<std::int32_t>(value, "a 32-bit whole number");
}
