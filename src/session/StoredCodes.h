#pragma once

#include <QString>
#include <QStringList>

class DbConnection;

// Codes typed on the command line, taken as the server stores them. The
// server finds "Fsh" under FSH, but the program chooses forms and writes
// rows by the exact text, so each code is looked up once, before anything
// else, and the stored text is used from then on. A code the server does not
// know stays as typed (it then finds nothing, as in the windows).
struct TypedCodes
{
    QString unitCode;
    QString productCode;  // empty: left to the run's own check
    QString vehicleCode;  // blanks only or empty: left as typed
    QStringList agentCodes;
};

struct StoredCodes
{
    TypedCodes codes;
    QString vehicleName; // of the stored vehicle, empty when none was found
    // Not empty when an input is refused: a product the product list would
    // not offer (unknown, hidden or inactive), or listed agent codes that are
    // no agents of the unit and product. Nothing has been changed.
    QString refusal;
};

// Throws DbError when a look-up fails.
StoredCodes resolveStoredCodes(DbConnection &db, const TypedCodes &typed);
