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

// Each page's size in points, "595x842", as pdfinfo gives it.
inline QStringList pageSizes(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"),
                                        QStringLiteral("9999"), file});
    p.waitForFinished(60000);
    QStringList sizes;
    static const QRegularExpression size(QStringLiteral("Page +\\d+ size: +([\\d.]+) x ([\\d.]+) pts"));
    for (auto it = size.globalMatch(QString::fromUtf8(p.readAllStandardOutput())); it.hasNext();) {
        const auto m = it.next();
        sizes << QStringLiteral("%1x%2").arg(qRound(m.captured(1).toDouble())).arg(qRound(m.captured(2).toDouble()));
    }
    return sizes;
}

// The words of a PDF with their page and position (points, from the top).
struct PdfWord
{
    QString text;
    int page = 0;
    qreal x = 0, y = 0, height = 0;
};
inline QList<PdfWord> pdfWords(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), file, QStringLiteral("-")});
    p.waitForFinished(60000);
    const QString html = QString::fromUtf8(p.readAllStandardOutput());
    static const QRegularExpression tag(QStringLiteral(
        "<page |<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"[\\d.]+\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<PdfWord> words;
    int page = 0;
    for (auto it = tag.globalMatch(html); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(0).startsWith(QLatin1String("<page"))) {
            ++page;
            continue;
        }
        QString text = m.captured(4);
        text.replace(QLatin1String("&amp;"), QLatin1String("&")).replace(QLatin1String("&#39;"), QLatin1String("'"));
        words.append({text, page, m.captured(1).toDouble(), m.captured(2).toDouble(),
                      m.captured(3).toDouble() - m.captured(2).toDouble()});
    }
    return words;
}

// The PDF's fonts, by name (subset prefix left off), all of them or only
// those embedded in the file; and its title.
inline QStringList pdfFonts(const QString &file, bool embeddedOnly = false)
{
    QProcess p;
    p.start(QStringLiteral("pdffonts"), {file});
    p.waitForFinished(60000);
    QStringList fonts;
    const QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    // The columns stand where the dashes under their heads do; "emb" is
    // the fourth.
    qsizetype emb = -1;
    if (lines.size() > 1) {
        static const QRegularExpression dashes(QStringLiteral("-+"));
        auto it = dashes.globalMatch(lines.at(1));
        for (int column = 0; it.hasNext(); ++column) {
            const auto m = it.next();
            if (column == 3)
                emb = m.capturedStart();
        }
    }
    for (const QString &l : lines.mid(2)) {
        const QString name = l.section(u' ', 0, 0).section(u'+', -1);
        if (name.isEmpty() || (embeddedOnly && (emb < 0 || l.mid(emb, 3) != QLatin1String("yes"))))
            continue;
        fonts << name;
    }
    return fonts;
}
inline QString pdfTitle(const QString &file)
{
    QProcess p;
    p.start(QStringLiteral("pdfinfo"), {file});
    p.waitForFinished(60000);
    const auto m = QRegularExpression(QStringLiteral("^Title:\\s+(.*)$"), QRegularExpression::MultilineOption)
                       .match(QString::fromUtf8(p.readAllStandardOutput()));
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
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
