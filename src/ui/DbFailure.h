#pragma once

#include <QString>

class DbError;

// Tells the user in one sentence what failed, with the server's own text
// below it. The window stays open and usable.
void showDbFailure(const QString &sentence, const DbError &error);
