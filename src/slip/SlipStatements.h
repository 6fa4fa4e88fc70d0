#pragma once

#include <QString>
#include <QStringList>

// The statement texts of the generation runs, built from their fixed pieces.
// Every value passes sqlValue() on its way in; the pieces carry the quotes.
namespace SlipSql {

// The forms the count and agent statements take for a user and a product.
enum class Form { UserType, OwnProduct, Daily };

Form bulkCountForm(const QString &productCode, bool userType);
Form bulkAgentForm(const QString &productCode, bool userType);
Form individualCountForm(const QString &productCode, bool userType);
Form individualAgentForm(const QString &productCode, bool userType);

QString bonusThreshold(const QString &productCode);                  // S1
QString qualifyingCopyTypes();                                        // S2
QString clearSet(const QString &unitCode, const QString &productCode); // S3

// Quoted codes joined by commas: 'A','B'. Empty list, empty text.
QString quotedList(const QStringList &codes);

// S4 and S5 of the bulk run.
QString bulkCount(const QString &unitCode, const QString &productCode, bool userType);
QString bulkAgents(const QString &unitCode, const QString &productCode, bool userType);

// S4 and S5 of the individual run, for the listed agent codes.
QString individualCount(const QString &unitCode, const QString &productCode, bool userType,
                        const QStringList &agentCodes);
QString individualAgents(const QString &unitCode, const QString &productCode, bool userType,
                         const QStringList &agentCodes);

// S6: one agent's copies of the qualifying types (bulk run); typeList is the
// quotedList() of the qualifying copy codes.
QString qualifyingCopies(const QString &agentSerialNo, const QString &productCode, const QString &agentCode,
                         const QString &typeList);
// S6 of the individual run: one agent's copies of type CP00000001.
QString individualQualifyingCopies(const QString &agentSerialNo, const QString &productCode,
                                   const QString &agentCode);

// Whether a form's count statement selects the same agents as its agent
// statement, so that the agents read are the count. Not for the user type
// forms, nor for WKY (counted at its own drops, selected at the daily ones).
bool bulkCountIsAgents(const QString &productCode, bool userType);
bool individualCountIsAgents(const QString &productCode, bool userType);

// A count statement asked as one row: how many rows it returns.
QString countOf(const QString &countStatement);

// An agent statement read in one go, in its own order, with one text column
// per agent: its fields as "length:text" pieces (lengths in characters), in
// the order agent code, serial number, name, location, dropping point (these
// three in the slip's language), route, dropping point code, 1 for a
// Malayalam slip else 0, agent_copy and the agent's qualifying copies.
// qualifying is their value on the agent row, named "agents", and join
// what it needs beside (qualifyingByAgent()).
QString packedAgents(const QString &agentStatement, const QString &qualifying, const QString &join = {});
// The bulk run's qualifying copies of every agent, read once: the product's
// copies of the qualifying types (typeList not empty) summed by agent and
// joined to the agent rows as "qualifying.copies", the values the one-agent
// query gives (null where the agent has none).
QString qualifyingByAgent(const QString &productCode, const QString &typeList);
// The individual run's qualifying copies of the agent row, as its one-agent
// query asks them: the first CP00000001 row.
QString individualQualifyingOfAgentRow(const QString &productCode);

// The run's own isolation for its next transaction: each statement reads
// what was committed when it began, and changes lock only the rows they
// change, whatever the server's default.
QString readCommitted();

// The session's settings for the agent read: its limit on in-memory
// temporary tables in MB (0: left as it is) and, for MariaDB from 10.3 on,
// grouped derived tables read once rather than once for each row they are
// joined to (oneGroupedRead); and the same back to the server's own.
QString readSettings(int megabytes, bool oneGroupedRead);
QString readSettingsBack(int megabytes, bool oneGroupedRead);

// The server-side lock that keeps two runs of one unit and product apart.
QString runLockName(const QString &unitCode, const QString &productCode);
// One row: 1 taken, 0 timed out; then the values of alsoRead (scalar
// subqueries), read in the same round trip.
QString takeRunLock(const QString &name, int waitSeconds, const QStringList &alsoRead = {});
// The type of circ_slip.slno as the server's catalogue has it ("int(11)",
// "smallint(6)"), as a scalar subquery; null where it cannot be seen.
QString slnoColumnType();
QString releaseRunLock(const QString &name);

// The set as the server sees it: its row count and a checksum of every
// column the run writes, the same whichever session asks, so a run can tell
// its own set (read inside its transaction) from the one the table holds.
QString setFingerprint(const QString &unitCode, const QString &productCode);
// The token of the last run that saved the set (circ_slip_run), as a scalar
// subquery.
QString runTokenValue(const QString &unitCode, const QString &productCode);
// The set's mark: the last run's token, who saved it and when, and with
// the history column the earlier runs' marks, newest first
// ("token|user|stamp;...").
QString runMark(const QString &unitCode, const QString &productCode, bool withHistory);
// Who made the set and when: row count, the user, the first and last time
// stamps, the user's name where the users table knows it.
QString setMaker(const QString &unitCode, const QString &productCode);
// Every run of a set writes its one row here, so that two runs of one set on
// two nodes of a cluster conflict, whatever the set holds (empty included),
// and only one commits.
// With the history column, the run's own mark goes before the earlier ones
// in it, which keeps what fits in its column (about twenty runs).
QString markRun(const QString &unitCode, const QString &productCode, double createdBy, const QString &stamp,
                const QString &token, bool withHistory);
constexpr int kRunHistoryLength = 1000;
// Ends a session of the same account, and asks whether it is still there.
QString killSession(qint64 connectionId);
QString sessionAlive(qint64 connectionId);
// Whether a node (its wsrep_gcomm_uuid) is still a member of the cluster,
// by the cluster's own table of members; and, where that table may not be
// read, the size and configuration number of the membership.
QString clusterMember(const QString &nodeId);
QString clusterMembership();
// A cluster node's reads wait for what the cluster saved before them
// (true), or answer at once from what the node knows.
QString causalReads(bool wait);

// While a run holds its transaction open, how long its session on the
// server outlives a client that has vanished (a network cut that the server
// never sees): idle, and on the network, a little over the statement
// bound (runSessionSeconds). runEnded sets them back to the server's own,
// and releases the run lock in the same statement.
int runSessionSeconds(int statementSeconds);
QString runSessionBounds(int statementSeconds);
QString runEnded(const QString &lockName);

} // namespace SlipSql
