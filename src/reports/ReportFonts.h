#pragma once

#include <QFont>
#include <QString>

// Type for the printed layouts. Sizes are in layout units (points), set as
// pixel sizes so that a layout measures the same on every device; the
// painter's scale maps them to the page.
namespace ReportFonts {

// The installed Malayalam face: "Manjari", else "Noto Sans Malayalam";
// empty when neither is installed.
QString malayalamFamily();

// Latin text (codes, numbers, captions), the Malayalam face behind it.
QFont latin(int size, bool bold = false);
// Text that may be Malayalam: the Malayalam face first, so conjuncts and
// vowel signs are shaped by one font, Latin letters after it.
QFont malayalam(int size, bool bold = false);

// The Malayalam face for a text holding Malayalam letters, else Latin.
QFont forText(const QString &text, int size, bool bold = false);

} // namespace ReportFonts
