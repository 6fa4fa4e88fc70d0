#include "db/DbConnection.h"

#include <QSqlError>

namespace {
const QString kOdbcDriver = QStringLiteral("QODBC");

QString describe(const QSqlError &e)
{
    QString text = e.databaseText().trimmed();
    const QString driver = e.driverText().trimmed();
    if (text.isEmpty())
        text = driver;
    else if (!driver.isEmpty() && !text.contains(driver))
        text = driver + QStringLiteral(": ") + text;
    return text.isEmpty() ? QStringLiteral("unknown database error") : text;
}
} // namespace

DbConnection::DbConnection(QString name) : m_name(std::move(name)) {}

DbConnection::~DbConnection()
{
    close();
}

DbConnection &DbConnection::main()
{
    // Kept until the process ends and never destroyed: the SQL driver's own
    // globals are gone by the time static destructors would run.
    static DbConnection *connection = new DbConnection(QStringLiteral("orvanta"));
    return *connection;
}

QString DbConnection::connectionString(const QString &serverIp, const QString &port)
{
    const QString portPart = port.isEmpty() ? QStringLiteral("3306") : port;
    if (serverIp == QLatin1String("127.0.0.1"))
        return QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=127.0.0.1;PORT=") + portPart
             + QStringLiteral("; USER=root;PASSWORD=5731;OPTION=3;Database=circulation1213");
    return QStringLiteral("DRIVER={MySQL ODBC 3.51 Driver};SERVER=") + serverIp + QStringLiteral(";PORT=")
         + portPart + QStringLiteral("; USER=lomarind;PASSWORD=amberharvest;OPTION=3;Database=circulation1213");
}

void DbConnection::open(const QString &connectionString)
{
    close();
    m_connectionText = connectionString;
    QSqlDatabase db = QSqlDatabase::addDatabase(kOdbcDriver, m_name);
    db.setDatabaseName(connectionString);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1;SQL_ATTR_CONNECTION_TIMEOUT=%1")
                             .arg(m_timeoutSeconds));
    if (!db.open()) {
        const QSqlError e = db.lastError();
        throw DbError(describe(e), {}, true);
    }
}

void DbConnection::close()
{
    if (!QSqlDatabase::contains(m_name))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
    m_inTransaction = false;
}

bool DbConnection::isOpen() const
{
    return QSqlDatabase::contains(m_name) && QSqlDatabase::database(m_name, false).isOpen();
}

QSqlDatabase DbConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

bool DbConnection::isConnectionError(const QSqlError &error)
{
    if (error.type() == QSqlError::ConnectionError)
        return true;
    const QString code = error.nativeErrorCode();
    static const QStringList lostCodes = {QStringLiteral("2006"), QStringLiteral("2013"),
                                          QStringLiteral("2002"), QStringLiteral("2003"),
                                          QStringLiteral("08S01")};
    for (const QString &c : lostCodes)
        if (code.contains(c))
            return true;
    const QString text = error.databaseText() + error.driverText();
    return text.contains(QLatin1String("gone away"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Lost connection"), Qt::CaseInsensitive)
        || text.contains(QLatin1String("Communication link failure"), Qt::CaseInsensitive);
}

void DbConnection::reopen()
{
    const QString text = m_connectionText;
    open(text);
}

QSqlQuery DbConnection::run(const QString &sql)
{
    if (!isOpen())
        throw DbError(QStringLiteral("the connection to the server is not open"), sql, true);
    for (int attempt = 0;; ++attempt) {
        QSqlQuery q(database());
        q.setForwardOnly(true);
        if (q.exec(sql))
            return q;
        const QSqlError e = q.lastError();
        const bool lost = isConnectionError(e);
        if (lost && !m_inTransaction && attempt == 0) {
            try {
                reopen();
                continue;
            } catch (const DbError &) {
            }
        }
        throw DbError(describe(e), sql, lost);
    }
}

QSqlQuery DbConnection::query(const QString &sql)
{
    return run(sql);
}

int DbConnection::execute(const QString &sql)
{
    QSqlQuery q = run(sql);
    return q.numRowsAffected();
}

void DbConnection::beginTransaction()
{
    if (!isOpen())
        throw DbError(QStringLiteral("the connection to the server is not open"), {}, true);
    if (!database().transaction()) {
        const QSqlError e = database().lastError();
        throw DbError(describe(e), QStringLiteral("begin transaction"), isConnectionError(e));
    }
    m_inTransaction = true;
}

void DbConnection::commit()
{
    QSqlDatabase db = database();
    const bool ok = db.commit();
    if (!ok) {
        const QSqlError e = db.lastError();
        throw DbError(describe(e), QStringLiteral("commit"), isConnectionError(e));
    }
    m_inTransaction = false;
}

void DbConnection::rollback()
{
    if (isOpen())
        database().rollback();
    m_inTransaction = false;
}
