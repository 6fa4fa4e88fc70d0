#pragma once

#include <QString>

#include <optional>

class DbError;

// A statement that failed in a window: one sentence saying what could not be
// done, below it what the program found (a wait that ran out, a lost
// connection) and the server's own text, labelled "Server:". When the server
// could not be reached at all, that comes first, in the program's own words,
// and what could not be done follows: the cause before the step. The caption
// is the window's, so all of one window's failures carry the same one; empty
// gives the application's title. The caller gives back a busy pointer of its
// own first (a message box shows the normal pointer anyway). The window
// carries on as before the attempt.
void showDbFailure(const QString &sentence, const DbError &error, const QString &caption = {});

// The text showDbFailure shows.
QString failureText(const QString &sentence, const DbError &error);
// The same for a failure that reached the caller as a result's detail text:
// when the detail is the server text of the connection's last error, that
// error is told as above; any other detail is the program's own and stands
// under the sentence as it is.
QString failureText(const QString &sentence, const QString &detail, const std::optional<DbError> &lastFailure);

// The lines under a failure's sentence as the command line prints them: the
// program's note, then the server's own text after "Server: ". Each line
// ends with a line break.
QString failureDetails(const DbError &error);
// The same for a result's detail text, told as failureText tells it.
QString failureDetails(const QString &detail, const std::optional<DbError> &lastFailure);

// The server could not be reached: no connection could be made, or the one
// there was broke (or stopped answering) and was given up.
bool serverUnreachable(const DbError &error);
