#pragma once

#include <QString>

// How far one set's serial numbers (circ_slip.slno, 1 to the number of rows)
// can run: as far as the column holds, and no further than the program
// counts (2147483647). A 16-bit column keeps the system's own limit of
// 32767 whether signed or not, and so does a column whose type could not be
// read.
struct SlipNumbering
{
    static constexpr qint64 kSixteenBitRows = 32767;

    qint64 mostRows = kSixteenBitRows;
    QString columnType; // as the message names it: "smallint", "int unsigned", "decimal(4,0)"; empty: not read

    // From the catalogue's column_type ("int(11)", "smallint(5) unsigned");
    // empty when it could not be read.
    static SlipNumbering fromColumnType(const QString &columnType);

    // Which column sets the limit, for the refusal: "the column
    // circ_slip.slno is a smallint".
    QString limitedBy() const;
};
