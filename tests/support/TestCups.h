#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// The private CUPS scheduler started by the "cups" test fixture
// (scripts/cups.sh): its queues print nothing, a capture backend writes each
// job's data and what the job asked for into its capture folder.
namespace TestCups {

QString folder();

// One job as the capture backend received it.
struct Captured
{
    int id = 0;
    QString queue;
    QString title;
    int copies = 0;
    QString pdf; // the job's data
};
// Waits (at most 20 s) until the backend has written the job.
std::optional<Captured> job(int id);
// The jobs captured so far, by number.
QList<int> capturedJobs();

// A command of CUPS (lpadmin, cupsenable, ...) on the private scheduler;
// false, with what it said in the test's log, when it failed.
bool run(const QString &program, const QStringList &arguments);

// The scheduler started afresh (its queues as the fixture makes them, no
// jobs, an empty capture folder), stopped, frozen as a machine that stops
// answering while its socket stays open, and let go again.
bool start();
bool stop();
void freeze();
void thaw();

} // namespace TestCups
