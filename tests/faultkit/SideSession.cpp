/*
 * Opens extra server sessions, each on its own QODBC connection named from a process-wide counter.
 * The lock helpers hold a SideSession as a member, so each lock lasts exactly as long as that
 * connection. Every statement goes through run, which warns and never throws.
 */
#include "faultkit/SideSession.h"

#include "db/SqlText.h"
#include "support/TestDb.h"

#include <QAtomicInt>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace {
// Only the name's uniqueness matters, so a relaxed increment is enough.
QAtomicInt serial;

QSqlQuery run(const QString &name, const QString &sql)
{
    QSqlQuery q(QSqlDatabase::database(name, false));
    if (!q.exec(sql))
        qWarning("side session: %s failed: %s", qPrintable(sql), qPrintable(q.lastError().text()));
    return q;
}
} // namespace

SideSession::SideSession() : m_name(QStringLiteral("side-session-%1").arg(serial.fetchAndAddRelaxed(1)))
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC"), m_name);
    db.setDatabaseName(TestDb::localConnectionString());
    if (!db.open())
        qWarning("side session: cannot connect: %s", qPrintable(db.lastError().text()));
}

SideSession::~SideSession()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_name);
}

void SideSession::exec(const QString &sql)
{
    run(m_name, sql);
}

QVariant SideSession::scalar(const QString &sql)
{
    QSqlQuery q = run(m_name, sql);
    // Gives the first column of the first row, or a null QVariant when the statement failed or
    // returned no rows.
    return q.next() ? q.value(0) : QVariant();
}

TableLock::TableLock(const QString &tables)
{
    m_session.exec(QStringLiteral("LOCK TABLES ") + tables);
}

TableLock::~TableLock()
{
    m_session.exec(QStringLiteral("UNLOCK TABLES"));
}

NamedLock::NamedLock(const QString &name)
{
    // A timeout of 0 means no waiting. The result is 1 only when this session got the lock, so a
    // lock held elsewhere or an error leaves held() false.
    m_held = m_session.scalar(QStringLiteral("SELECT GET_LOCK('") + sqlValue(name) + QStringLiteral("', 0)")).toInt() == 1;
}

NamedLock::~NamedLock() = default; // closing the session releases it

GlobalIsolation::GlobalIsolation(const QString &level)
{
    // Read before the change so that the destructor can restore it.
    m_previous = m_session.scalar(QStringLiteral("SELECT @@GLOBAL.tx_isolation")).toString();
    m_session.exec(QStringLiteral("SET GLOBAL tx_isolation='") + sqlValue(level) + QStringLiteral("'"));
}

GlobalIsolation::~GlobalIsolation()
{
    m_session.exec(QStringLiteral("SET GLOBAL tx_isolation='") + sqlValue(m_previous) + QStringLiteral("'"));
}
