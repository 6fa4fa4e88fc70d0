#pragma once

#include <QString>
#include <stdexcept>

// A statement the server refused, or a connection that failed. Carries the
// statement and the server's own text for the details of a message.
class DbError : public std::runtime_error
{
public:
    DbError(QString serverText, QString statement = {}, bool connectionLost = false);

    const QString &serverText() const { return m_serverText; }
    const QString &statement() const { return m_statement; }
    bool connectionLost() const { return m_connectionLost; }

private:
    QString m_serverText;
    QString m_statement;
    bool m_connectionLost;
};
