#pragma once

#include <QByteArray>
#include <QString>

class ReportRecords;

// The dispatch manifest as CSV for a spreadsheet: UTF-8 without a byte order
// mark, lines ending in LF, the header line
//   vehicle_code,vehicle_name,drop_code,dropping_point,route,agents,bundles,copies
// then one line per vehicle and dropping point in the manifest's order, no
// total lines. A field is quoted (quotes doubled) when it holds a comma, a
// quote, a line break or a blank at either end. A line whose dropping point
// or vehicle is missing has empty vehicle fields; dropping_point is the
// English name, else the Malayalam one; route is the route's code.
namespace ManifestCsv {

inline constexpr char kHeader[] = "vehicle_code,vehicle_name,drop_code,dropping_point,route,agents,bundles,copies";

QByteArray text(const ReportRecords &rows);

// Writes the text through a temporary file beside the target that replaces
// it only once complete. The error names the file and the reason.
bool write(const ReportRecords &rows, const QString &fileName, QString *error = nullptr);

} // namespace ManifestCsv
