#pragma once

#include <QString>

class DbError;

// A statement that failed in a window: one sentence saying what could not be
// done, the server's own text below it, the normal mouse pointer back. The
// window carries on as before the attempt.
void showDbFailure(const QString &sentence, const DbError &error);
