// Times one slip generation run against a server and prints what it cost on
// one line of key=value pairs: the run's status, agents and rows, statements
// sent (the session's Questions counter), wall time, peak memory and the
// session memory the agent read asked for.
// --row-by-row runs the statement-per-row way for comparison: one
// qualifying-copies query per agent and one insert per slip row.
// --statements prints the agent statement and the qualifying copy codes the
// run would use, for the plain-client floor, and the engine's own read of
// them, and exits. --connect-only connects and counts as for a run, without
// the run: what a proxy counts for it is the connection's own share.
//
//   orvanta-engine-bench --port PORT [--unit KTM] [--product DLY] [--max-copies 50]
//                        [--margin 10] [--batch-rows N] [--read-memory-mb N] [--row-by-row] [--label TEXT]
//                        [--statements] [--connect-only]

#include "session/mdlOrvanta.h"
#include "db/DbConnection.h"
#include "slip/SlipEngine.h"
#include "slip/SlipStatements.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlRecord>

#include <sys/resource.h>

#include <cstdio>

namespace {
long long questions(DbConnection &db)
{
    QSqlQuery q = db.query(QStringLiteral("show session status like 'Questions'"));
    return q.next() ? q.value(1).toLongLong() : -1;
}

const char *statusName(SlipRunStatus s)
{
    switch (s) {
    case SlipRunStatus::Completed: return "Completed";
    case SlipRunStatus::NoRecords: return "NoRecords";
    case SlipRunStatus::Refused: return "Refused";
    case SlipRunStatus::Failed: break;
    }
    return "Failed";
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QString port, label = QStringLiteral("direct");
    bool statementsOnly = false;
    bool connectOnly = false;
    SlipRunInput input;
    input.unitCode = QStringLiteral("KTM");
    input.productCode = QStringLiteral("DLY");
    input.userId = QStringLiteral("1");
    input.maxCopiesText = QStringLiteral("50");
    input.marginText = QStringLiteral("10");
    SlipRunOptions options;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString a = args.at(i);
        const QString v = i + 1 < args.size() ? args.at(i + 1) : QString();
        if (a == QLatin1String("--row-by-row")) {
            options.batchRows = 1;
            options.queryCopiesPerAgent = true;
            continue;
        }
        if (a == QLatin1String("--statements")) {
            statementsOnly = true;
            continue;
        }
        if (a == QLatin1String("--connect-only")) {
            connectOnly = true;
            continue;
        }
        if (a == QLatin1String("--port"))
            port = v;
        else if (a == QLatin1String("--unit"))
            input.unitCode = v;
        else if (a == QLatin1String("--product"))
            input.productCode = v;
        else if (a == QLatin1String("--max-copies"))
            input.maxCopiesText = v;
        else if (a == QLatin1String("--margin"))
            input.marginText = v;
        else if (a == QLatin1String("--batch-rows"))
            options.batchRows = v.toInt();
        else if (a == QLatin1String("--read-memory-mb"))
            options.readMemoryMB = v.toInt();
        else if (a == QLatin1String("--label"))
            label = v;
        else {
            std::fprintf(stderr, "unknown argument %s\n", qPrintable(a));
            return 2;
        }
        ++i;
    }

    DbConnection db(QStringLiteral("bench"));
    try {
        db.open(DbConnection::connectionString(QStringLiteral("127.0.0.1"), port));
    } catch (const DbError &e) {
        std::fprintf(stderr, "connect: %s\n", qPrintable(e.serverText()));
        return 2;
    }

    if (statementsOnly) {
        QStringList codes;
        QSqlQuery q = db.query(SlipSql::qualifyingCopyTypes());
        const int column = q.record().indexOf(QStringLiteral("copy_code"));
        while (q.next())
            codes.append(q.value(column).toString());
        const QString agents = SlipSql::bulkAgents(input.unitCode, input.productCode, false);
        const QString typeList = SlipSql::quotedList(codes);
        std::printf("%s\n%s\n%s\n", qPrintable(agents), qPrintable(typeList),
                    qPrintable(SlipSql::packedAgents(agents, QStringLiteral("qualifying.copies"),
                                                     SlipSql::qualifyingByAgent(input.productCode, typeList))));
        return 0;
    }

    const long long before = questions(db);
    if (connectOnly) {
        std::printf("label=%s mode=connect-only statements=%lld\n", qPrintable(label), questions(db) - before - 1);
        return 0;
    }
    QElapsedTimer timer;
    timer.start();
    const SlipRunResult r = GenerateSlips(db, input, {}, options);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    // The counter's own statement is one question; leave it out.
    const long long sent = questions(db) - before - 1;

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("label=%s mode=%s status=%s agents=%d rows=%d statements=%lld seconds=%.3f peak_mb=%.1f "
                "read_mb=%d\n",
                qPrintable(label), options.batchRows == 1 ? "row-by-row" : "batched", statusName(r.status),
                r.agents, r.rows, sent, seconds, double(usage.ru_maxrss) / 1024.0, options.readMemoryMB);
    if (r.status != SlipRunStatus::Completed)
        std::fprintf(stderr, "run: %s %s\n", qPrintable(r.message), qPrintable(r.detail));
    return r.status == SlipRunStatus::Completed ? 0 : 1;
}
