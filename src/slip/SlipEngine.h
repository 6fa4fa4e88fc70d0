#pragma once

#include "slip/SlipWriter.h"

#include <QString>
#include <QStringList>

#include <functional>

class DbConnection;

// The generation runs. Widget-free and thread-agnostic: they read nothing from
// the Session or the windows and show no message; everything comes in through
// SlipRunInput and goes out through the progress callback and SlipRunResult,
// so the windows (on a worker thread with its own connection), the command
// line and the tests drive the same code.
struct SlipRunInput
{
    QString unitCode;
    QString productCode;
    QString userId;
    bool userType = false;
    QString maxCopiesText; // read as numeric values
    QString marginText;
    QStringList agentCodes; // individual run: the listed agents, in list order
};

struct SlipProgress
{
    int value = 0;
    int maximum = 0;
    QString percentageText; // the label's caption, e.g. "37 %"; empty: leave the label as it is
    // Not empty while the run waits for something (another run of the same
    // unit and product, a lock): what it waits for, for the window to show.
    QString waitingFor;
    // Not empty once when the run has something to tell that is not a wait:
    // it starts again after a conflict, or goes on with another server.
    QString notice;
};
// Called with waitingFor set while the run waits for another run of its unit
// and product; once with value 0 and the number of agents read when the
// writing starts (the label keeps its text), then once per agent written.
// Runs on the caller's thread.
using SlipProgressCallback = std::function<void(const SlipProgress &)>;

enum class SlipRunStatus {
    Completed, // "Slip generation completed !" under the caption "Message"
    NoRecords, // "No Records Found.   ": the deletion is committed
    Refused,   // an input was refused before anything was deleted
    Failed     // a failure after the transaction began: rolled back
};

enum class SlipInputFocus { None, MaxCopies, Margin };

struct SlipRunResult
{
    SlipRunStatus status = SlipRunStatus::Failed;
    QString message;           // the exact text to show
    QString caption;           // empty: the application's title
    SlipInputFocus focus = SlipInputFocus::None;
    QString detail;            // the server's text or the failing value, for a failure
    int agents = 0;            // agents written
    int rows = 0;              // slip rows written (one per bundle)
    int copies = 0;            // copies on the slips, bonus copies included
    double seconds = 0.0;
};

// How a run talks to the server. The defaults are what the program uses; the
// benchmark and the tests set them to compare with the statement-per-row way
// (the agent statement as it stands, one qualifying-copies query per agent,
// one insert per row).
struct SlipRunOptions
{
    int batchRows = SlipWriter::kDefaultBatchRows; // most rows per insert; 0: as many as a statement may weigh
    bool queryCopiesPerAgent = false;  // the qualifying-copies query once per agent, not with the agents
    // How long a run waits for another run of the same unit and product;
    // below 0 the connection's lock bound.
    int lockWaitSeconds = -1;
    // The most memory the server may give the agent read's temporary tables
    // in this session, in MB (the server's own limit is usually 16); 0
    // leaves the server's limit. 64 keeps 25,000 agents' grouping in memory;
    // more only makes a smaller read slower and weighs on a shared server.
    int readMemoryMB = 64;
};

SlipRunResult GenerateSlips(DbConnection &db, const SlipRunInput &input, const SlipProgressCallback &progress = {});
SlipRunResult GenerateIndividualSlips(DbConnection &db, const SlipRunInput &input,
                                      const SlipProgressCallback &progress = {});

SlipRunResult GenerateSlips(DbConnection &db, const SlipRunInput &input, const SlipProgressCallback &progress,
                            const SlipRunOptions &options);
SlipRunResult GenerateIndividualSlips(DbConnection &db, const SlipRunInput &input,
                                      const SlipProgressCallback &progress, const SlipRunOptions &options);

// "37 %": the whole part of value / maximum * 100 in single precision.
QString progressPercentage(int value, int maximum);
