#pragma once

class QSqlQuery;

// A result read to its end and handed over as a QSqlQuery that no longer
// needs its connection: next(), value(i), value(name), record() and at()
// behave as on the live forward-only query, on any thread. The program's
// own connection runs its statements on a thread of its own; its results
// reach the caller this way.
QSqlQuery readRowSet(QSqlQuery &live);
