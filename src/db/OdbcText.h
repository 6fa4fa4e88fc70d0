#pragma once

#include <QString>

#include <sqltypes.h>

// Texts to and from the driver manager's wide calls, whose characters are
// UTF-16 as QString's are.
inline const SQLWCHAR *wide(const QString &text)
{
    static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the driver manager's wide characters are UTF-16");
    return reinterpret_cast<const SQLWCHAR *>(text.utf16());
}

inline QString fromWide(const SQLWCHAR *text, qsizetype length)
{
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(text), length);
}
