/*
 * Holds a refused statement or a failed connection, with the program's note kept apart from the
 * server's text; what() joins the two with a space.
 */
#include "db/DbError.h"

DbError::DbError(QString serverText, QString statement, bool connectionLost)
    : DbError(connectionLost ? Kind::ConnectionLost : Kind::Statement, {}, std::move(serverText), std::move(statement),
              connectionLost)
{
}

DbError::DbError(Kind kind, QString note, QString serverText, QString statement, bool connectionLost)
    : std::runtime_error((note.isEmpty() ? serverText : note + u' ' + serverText).toStdString())
    , m_kind(kind)
    , m_note(std::move(note))
    , m_serverText(std::move(serverText))
    , m_statement(std::move(statement))
    , m_connectionLost(connectionLost)
{
}

QString DbError::serverWords() const
{
    QString words = m_serverText;
    // Drops each leading bracketed tag: "[a][b] Table gone" becomes " Table gone", then "Table
    // gone" once trimmed.
    while (words.startsWith(u'[') && words.indexOf(u']') > 0)
        words = words.mid(words.indexOf(u']') + 1);
    return words.trimmed();
}

bool DbError::refusesTable() const
{
    return m_code == QLatin1String("1146") || m_code == QLatin1String("1142") || m_code == QLatin1String("1143");
}
