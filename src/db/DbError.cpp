#include "db/DbError.h"

DbError::DbError(QString serverText, QString statement, bool connectionLost)
    : std::runtime_error(serverText.toStdString())
    , m_serverText(std::move(serverText))
    , m_statement(std::move(statement))
    , m_connectionLost(connectionLost)
{
}
