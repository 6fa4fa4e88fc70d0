#pragma once

#include <QString>

class DbError;

// A statement that failed in a window: one sentence saying what could not be
// done, the server's own text below it. The caller gives back a busy pointer
// of its own first (a message box shows the normal pointer anyway). The
// window carries on as before the attempt.
void showDbFailure(const QString &sentence, const DbError &error);
