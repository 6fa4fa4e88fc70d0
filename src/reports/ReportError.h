#pragma once

#include <QString>
#include <stdexcept>

// A layout that cannot take its rows or texts, or a page that cannot be
// written. The text is one sentence for the user.
class ReportError : public std::runtime_error
{
public:
    explicit ReportError(const QString &text)
        : std::runtime_error(text.toStdString())
        , m_text(text)
    {
    }
    const QString &text() const { return m_text; }

private:
    QString m_text;
};
