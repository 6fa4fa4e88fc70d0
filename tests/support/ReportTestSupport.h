#pragma once

#include "reports/PrintRoutines.h"
#include "windows/preview/frmFlashSlip.h"

#include <QApplication>
#include <QProcess>
#include <QRegularExpression>

// What the report tests share: the inputs of a slip print on the reports
// fixture, the text and page count of a PDF, and the open preview windows.
namespace ReportTest {

inline SlipPrintInput slipInput(const QString &product, const QString &vehicle, bool blank = false)
{
    SlipPrintInput in;
    in.unitCode = QStringLiteral("KTM");
    in.productCode = product;
    in.vehicleCode = vehicle;
    in.vehicleName = QStringLiteral("Kottayam Town Van");
    in.blank = blank;
    in.slipDate = QDate(2026, 12, 7);
    in.productLabel = product;
    return in;
}

// pdftotext's words, blanks folded; columns kept apart with keepLayout.
inline QString pdfText(const QString &file, bool keepLayout = false)
{
    QProcess p;
    QStringList args{file, QStringLiteral("-")};
    if (keepLayout)
        args.prepend(QStringLiteral("-layout"));
    p.start(QStringLiteral("pdftotext"), args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

inline int pdfPages(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(60000);
    const auto m =
        QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

inline QList<frmFlashSlip *> previews()
{
    QList<frmFlashSlip *> out;
    for (QWidget *w : QApplication::allWidgets())
        if (auto *f = qobject_cast<frmFlashSlip *>(w); f && f->isVisible())
            out << f;
    return out;
}

} // namespace ReportTest
