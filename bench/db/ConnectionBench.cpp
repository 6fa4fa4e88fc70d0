// What the program's connection costs on its own thread (every call handed
// over, every result read to the end) against a connection run on the
// calling thread, for quick statements and for a large result.
//
//   orvanta-connection-bench --port PORT [--statements N] [--rows N] [--rounds N]

#include "db/DbConnection.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTextStream>

#include <algorithm>

namespace {

// Holds one connection's best figures: the lowest value seen over all rounds, not an average
// across rounds.
struct Figures
{
    double quickMicros; // one "select 1", read
    double largeMillis; // one result of the given rows, read
};

// Runs `rounds` rounds on the given connection. Each round first times `statements` quick
// statements and divides by their count, then times one large query read to its end. Only the
// smallest figure of each kind is kept. With zero rounds both figures stay at their starting
// value.
Figures measure(DbConnection &db, int statements, int rows, int rounds)
{
    // The row count is built into the table name: rows 20000 gives seq_1_to_20000, one row per
    // number.
    const QString large = QStringLiteral("select seq, concat('agent ', seq), seq * 1.5, null from seq_1_to_%1").arg(rows);
    // Both figures start far above any real timing, so the first round's figures always replace
    // them through std::min.
    double quick = 1e300, big = 1e300;
    for (int round = 0; round < rounds; ++round) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < statements; ++i) {
            // Each result is stepped with next(), so the cost includes reading the single row, not
            // only sending the statement.
            QSqlQuery q = db.query(QStringLiteral("select 1"));
            q.next();
        }
        // Average microseconds per statement. For example, 2000 statements in 3,000,000 ns gives
        // 3e6 / 1e3 / 2000 = 1.5 µs.
        quick = std::min(quick, double(t.nsecsElapsed()) / 1e3 / statements);
        // Restarting here keeps the quick loop's time out of the large result's figure.
        t.restart();
        QSqlQuery q = db.query(large);
        // Converting two columns of every row forces each value to be fetched and read. The sum
        // also gives a check that rows arrived.
        qint64 sum = 0;
        while (q.next())
            sum += q.value(0).toLongLong() + q.value(1).toString().size();
        big = std::min(big, double(t.nsecsElapsed()) / 1e6);
        // Each seq value is at least 1, so a zero sum means the loop read no rows at all.
        if (sum == 0)
            qFatal("no rows read");
    }
    return {quick, big};
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{"port", "Server port.", "PORT"},
                       {"statements", "Quick statements a round (default 2000).", "N", "2000"},
                       {"rows", "Rows of the large result (default 20000).", "N", "20000"},
                       {"rounds", "Rounds; the best is kept (default 5).", "N", "5"}});
    parser.process(app);
    const QString text = DbConnection::connectionString(QStringLiteral("127.0.0.1"), parser.value("port"));
    const int statements = parser.value("statements").toInt();
    const int rows = parser.value("rows").toInt();
    const int rounds = parser.value("rounds").toInt();

    // The connection that runs on the calling thread.
    DbConnection caller(QStringLiteral("bench-caller"));
    caller.open(text);
    // The connection that runs on its own thread, so every call is handed over to that thread.
    DbConnection own(QStringLiteral("bench-own"), DbConnection::Threading::OwnThread);
    own.open(text);
    // The two connections are measured one after the other, never at the same time.
    const Figures a = measure(caller, statements, rows, rounds);
    const Figures b = measure(own, statements, rows, rounds);

    QTextStream out(stdout);
    // The ratio is own-thread over calling-thread, so above 1 means the own thread is slower. For
    // example, 3.0 µs against 1.5 µs prints x2.00.
    out << QStringLiteral("quick statement: %1 us on the calling thread, %2 us on its own thread (x%3)\n")
               .arg(a.quickMicros, 0, 'f', 1)
               .arg(b.quickMicros, 0, 'f', 1)
               .arg(b.quickMicros / a.quickMicros, 0, 'f', 2);
    out << QStringLiteral("%1-row result: %2 ms on the calling thread, %3 ms on its own thread (x%4)\n")
               .arg(rows)
               .arg(a.largeMillis, 0, 'f', 1)
               .arg(b.largeMillis, 0, 'f', 1)
               .arg(b.largeMillis / a.largeMillis, 0, 'f', 2);
    return 0;
}
