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

// The same figures for the agents with the given serial numbers (one page of
// the agent statement) in one statement: rows of agent_serialno, agent_code
// and the copies.
QString allQualifyingCopies(const QString &unitCode, const QString &productCode, const QString &typeList,
                            const QStringList &serialNos);
QString allIndividualQualifyingCopies(const QString &unitCode, const QString &productCode,
                                      const QStringList &agentCodes, const QStringList &serialNos);

// One page of an agent statement: its rows from offset on, at most rows.
QString page(const QString &statement, int rows, qint64 offset);

} // namespace SlipSql
