#pragma once

#include <QFont>
#include <QList>
#include <QString>

// Type for the printed layouts. Sizes are in layout units (points), set as
// pixel sizes so that a layout measures the same on every device; the
// painter's scale maps them to the page.
//
// Latin letters, digits and signs are set in the Latin face and Malayalam in
// the Malayalam face, whatever field they stand in, so a vehicle name such as
// "KL-05-E" looks the same on every slip and sheet.
namespace ReportFonts {

// The installed Malayalam face: "Manjari", else "Noto Sans Malayalam";
// empty when neither is installed.
QString malayalamFamily();
// The installed Latin face: "Noto Sans", else "DejaVu Sans".
QString latinFamily();

// A size and weight; ReportText sets each run of it in its script's face.
QFont font(int size, bool bold = false);
// The face for one run of text.
QFont latin(const QFont &sized);
QFont malayalam(const QFont &sized);

// A stretch of text in one script. Blanks and signs between two Malayalam
// letters belong to the Malayalam run, so a name is shaped by one face;
// everything else (Latin, digits, signs at the edges) is a Latin run.
struct Run
{
    int start;
    int length;
    bool malayalam;
};
QList<Run> scriptRuns(const QString &text);

} // namespace ReportFonts
