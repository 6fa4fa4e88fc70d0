/*
 * Turns the manifest's report rows into CSV bytes and writes them to disk. text builds the whole
 * file in memory, the header and then one line per row, every value passed through field for
 * quoting; write hands those bytes to a QSaveFile, so the target is replaced only by a complete
 * file and a failed write names the file and the reason.
 */
#include "reports/ManifestCsv.h"

#include "reports/ManifestLayout.h"
#include "reports/ReportRecords.h"

#include <QDir>
#include <QSaveFile>

namespace ManifestCsv {

namespace {

QByteArray field(const QString &value)
{
    // Blanks at either end also force quotes so a spreadsheet keeps them: "Main, North" becomes
    // "\"Main, North\"", and a value holding a quote has it doubled inside the quotes.
    const bool quoted = value.contains(u',') || value.contains(u'"') || value.contains(u'\n') ||
                        value.contains(u'\r') || value.startsWith(u' ') || value.endsWith(u' ');
    QByteArray out = value.toUtf8();
    if (!quoted)
        return out;
    out.replace("\"", "\"\"");
    return '"' + out + '"';
}

} // namespace

QByteArray text(const ReportRecords &rows)
{
    QByteArray out(kHeader);
    out += '\n';
    for (int r = 0; r < rows.rowCount(); ++r) {
        // The vehicle fields are filled only when the row's vehicle was found; other rows leave
        // both empty whatever code they store.
        const bool vehicle = rows.number(r, ManifestField::VehicleFound) != 0;
        QString name = rows.text(r, ManifestField::DropName);
        // A name of blanks only counts as missing and the other name is used, even when that one
        // is empty too.
        if (name.trimmed().isEmpty())
            name = rows.text(r, ManifestField::DropMalName);
        // The order follows kHeader; route is the route's code, not its name.
        const QString values[] = {vehicle ? rows.text(r, ManifestField::VehicleCode) : QString(),
                                  vehicle ? rows.text(r, ManifestField::VehicleName) : QString(),
                                  rows.text(r, ManifestField::DropCode),
                                  name,
                                  rows.text(r, ManifestField::DropRoute),
                                  rows.text(r, ManifestField::Agents),
                                  rows.text(r, ManifestField::Bundles),
                                  rows.text(r, ManifestField::Copies)};
        for (const QString &v : values) {
            // Comparing the address with the array's start puts a comma before every value but the
            // first.
            if (&v != values)
                out += ',';
            out += field(v);
        }
        out += '\n';
    }
    return out;
}

bool write(const ReportRecords &rows, const QString &fileName, QString *error)
{
    const auto failed = [&](const QString &reason) {
        if (error)
            *error = QStringLiteral("The CSV file %1 could not be written: %2")
                         .arg(QDir::toNativeSeparators(fileName), reason);
        return false;
    };
    const QByteArray bytes = text(rows);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return failed(file.errorString());
    // The bytes may sit in the file's buffer until the end, and QSaveFile's
    // commit does not report a failed flush: a full disk shows only here.
    if (file.write(bytes) != bytes.size() || !file.flush() || file.error() != QFileDevice::NoError) {
        const QString reason = file.errorString();
        // The temporary file is dropped, so the target keeps its earlier content.
        file.cancelWriting();
        return failed(reason);
    }
    // commit puts the temporary file in the target's place; when it fails the target is left as it
    // was.
    if (!file.commit())
        return failed(file.errorString());
    return true;
}

} // namespace ManifestCsv
