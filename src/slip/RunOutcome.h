#pragma once

#include "db/SessionSetup.h"

#include <QString>
#include <QStringList>
#include <QVariant>

class DbConnection;
class DbError;

// What a run of one unit and product leaves for telling, after a COMMIT
// whose reply was lost, what became of it. Where the site keeps
// circ_slip_run (and the account may write it), the set's mark: every run
// writes its own random token in its transaction, with it the tokens of the
// runs saved before it (newest first, as many as fit); the token it
// replaced is read with the run lock. Elsewhere, and where the set had no
// mark yet, the set's rows, counted and summed on the server, before the
// run and as it leaves them.
class RunOutcome
{
public:
    RunOutcome(DbConnection &db, QString unitCode, QString productCode);

    // A new try of the run: what an earlier try marked is forgotten, and
    // the table's shape is found out again (it may have been upgraded
    // between the tries).
    void startTry();

    // Read with the run lock, in the same statement: the set's mark as the
    // run found it. Empty where the mark cannot be read.
    QString markColumn() const;
    void foundMark(const QVariant &token);
    // The statement with markColumn() was refused for the table (missing,
    // no grant): the run goes on without the mark's read.
    void markUnreadable(const DbError &error);

    // Writes this run's mark, in its transaction. On a single server a site
    // without the table (or the grant) goes on without it; on a cluster it
    // may not, since only the mark makes two runs of one set conflict.
    void writeMark(double userId, const QString &stamp);
    // Where the mark cannot tell alone: the set as the server counts it,
    // before the old rows go and as the run leaves it before its COMMIT.
    void takeOldFingerprint();
    void takeNewFingerprint(bool emptySet);
    // What this run leaves, as it wrote it: so many rows, by this user, the
    // first at this stamp ("yyyy/mm/dd HH:mm:ss").
    void expectRows(qint64 rows, double userId, const QString &firstStamp);

    // Once in the program's life, what a run that saved could not do for
    // want of the table or the grant; empty afterwards, and where nothing
    // is missing.
    QString takeNotice();

    // After the server ended this try's transaction for another: whether
    // the set's mark has changed since the try read it (another run saved
    // first), on a fresh look. False where it cannot be read.
    bool anotherRunSavedSince();

    // The session a run's transaction lives in, as its connection set it
    // up: for ending it from another connection when the run gives up on it.
    struct Session
    {
        qint64 id = 0;
        QString server; // "127.0.0.1:3306", the address it was reached at
        ServerFacts facts;
    };

    // A run that gave up on its connection inside its transaction: the
    // session is ended from a new connection wherever it still lives (on
    // the same server reached by any address; never on another), so it can
    // neither commit late nor hold its locks, all within the connect bound.
    // True when it is gone; else why not (the server not reached in time,
    // or reached only at another server).
    bool endAbandonedSession(const Session &session, QString *why);

    enum class Saved {
        Yes,             // the run's COMMIT was carried out, and its slips are there
        YesThenReplaced, // carried out, and another run has replaced its slips since
        No,              // not carried out; the previous slips are unchanged
        NoAndReplaced,   // not carried out; another run has saved its slips since
        CannotTell       // the server was asked and cannot tell (see why and both states)
    };
    struct Verdict
    {
        Saved saved = Saved::CannotTell;
        QString replacedBy; // "user 9's run at 2026/12/13 21:30:05"
        QString why;        // CannotTell: what stood in the way
        bool asked = false; // CannotTell: the server answered, but its answer fits both states
        QString setNow;     // where another run came in between: describeSet(), read within the check
    };

    // After a COMMIT whose reply did not come: ends the run's old session
    // as above (where its cluster node cannot be reached, waits until the
    // cluster has dropped that node), then reads the set, trying again after
    // a failure while the budget lasts. Every step, the last included, within
    // the connect bound.
    Verdict checkAfterLostReply(const Session &session);

    // "the slips of unit KTM and product DLY hold 3279 rows saved by user 7
    // at 2026/12/12 21:30:05.": what the set holds now, on a fresh look.
    QString describeSet();

private:
    class Budget;
    struct SetFingerprint
    {
        qint64 rows = -1;
        QString sum;
        bool operator==(const SetFingerprint &) const = default;
    };
    struct MarkNow
    {
        bool found = false; // the set has a row of circ_slip_run
        QString token;
        QStringList history; // "token|user|stamp", newest first
        bool historyKept = false;
        bool historyCut = false; // the oldest runs no longer fit
    };
    SetFingerprint fingerprint();
    MarkNow readMark();
    Verdict judge();
    Verdict judgeMark(const MarkNow &now) const;
    Verdict judgeFingerprint(const SetFingerprint &now) const;
    bool endSession(const Session &session, Budget &budget, QString *why);
    bool killAndWait(const Session &session, Budget &budget, QString *why);
    bool waitUntilNodeDropped(const Session &session, Budget &budget, QString *why);
    QString setText() const;

    DbConnection &m_db;
    const QString m_unitCode;
    const QString m_productCode;
    bool m_markKept = true;      // the table may be read and written
    bool m_historyKept = true;   // it has the column of earlier runs
    QString m_missing;           // what the run cannot do for want of it, in words
    QString m_runToken;          // this try's mark; empty where none was written
    QString m_oldToken;          // the mark it replaced
    bool m_oldTokenRead = false;
    SetFingerprint m_oldFingerprint;
    SetFingerprint m_newFingerprint;
    qint64 m_rows = -1;
    QString m_userId;
    QString m_firstStamp;
};
