#pragma once

#include <QString>
#include <QVariant>

// A second session on the private test server, as root, on the thread that
// creates it: what another clerk, another program or an administrator does
// while the code under test runs.
class SideSession
{
public:
    SideSession();
    ~SideSession();
    SideSession(const SideSession &) = delete;
    SideSession &operator=(const SideSession &) = delete;

    void exec(const QString &sql); // a failing statement is reported as a warning
    QVariant scalar(const QString &sql);

private:
    QString m_name;
};

// LOCK TABLES in a second session, e.g. TableLock("circ_slip WRITE"), held
// until destroyed.
class TableLock
{
public:
    explicit TableLock(const QString &tables);
    ~TableLock();

private:
    SideSession m_session;
};

// GET_LOCK(name) in a second session, held until destroyed.
class NamedLock
{
public:
    explicit NamedLock(const QString &name);
    ~NamedLock();
    bool held() const { return m_held; }

private:
    SideSession m_session;
    bool m_held = false;
};

// The server's default isolation level for new sessions, e.g.
// GlobalIsolation("READ-COMMITTED"); the previous one comes back when it is
// destroyed.
class GlobalIsolation
{
public:
    explicit GlobalIsolation(const QString &level);
    ~GlobalIsolation();

private:
    SideSession m_session;
    QString m_previous;
};
