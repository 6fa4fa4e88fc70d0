#pragma once

#include <QString>

#include <optional>

class DbError;

// A statement that failed in a window: one sentence saying what could not be
// done, below it what the program found (a wait that ran out, a lost
// connection) and the server's own text, labelled "Server:". The caller
// gives back a busy pointer of its own first (a message box shows the normal
// pointer anyway). The window carries on as before the attempt.
void showDbFailure(const QString &sentence, const DbError &error);

// The lines under a failure's sentence: the program's note, then the
// server's own text after "Server: ". Each line ends with a line break.
QString failureDetails(const DbError &error);

// The same for a failure that reached the caller as a result's detail text:
// when the detail is the server text of the connection's last error, that
// error's note comes first and the text is labelled; any other detail is the
// program's own and stands as it is.
QString failureDetails(const QString &detail, const std::optional<DbError> &lastFailure);
