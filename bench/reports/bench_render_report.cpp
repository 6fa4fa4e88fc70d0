// Renders a layout filled with synthetic rows to a PDF file and prints the
// time taken and the resident memory after every 10% of the pages, so that a
// growing footprint shows at a glance. For the manifest (flamanifest) --rows
// counts agents, six to a dropping point, on 40 vehicles.
//
//   bench_render_report [--layout frmRptDaily] [--rows 5000] [--out /tmp/bench.pdf]

#include "reports/ReportLayout.h"
#include "reports/ReportRenderer.h"

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Returns this process's resident set in kB, read from the VmRSS line of /proc/self/status.
// Returns -1 when the file cannot be opened or has no such line.
long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // A line such as "VmRSS:   123456 kB" loses its six-character label, is trimmed, and its first
    // space-separated token, 123456, is converted.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

// Eight names and six places, cycled by agent number modulo their size, so names and places repeat
// with different periods.
const QStringList kNames = {QStringLiteral("ശ്രീധരൻ പിള്ള"),      QStringLiteral("മേരി ജോസഫ്"),
                            QStringLiteral("അബ്ദുൽ ഖാദർ"),        QStringLiteral("കൃഷ്ണൻകുട്ടി നായർ"),
                            QStringLiteral("ലക്ഷ്മി അമ്മ"),        QStringLiteral("തോമസ് വർഗീസ്"),
                            QStringLiteral("രാധാകൃഷ്ണൻ"),         QStringLiteral("സുലൈഖ ബീവി")};
const QStringList kPlaces = {QStringLiteral("പാലാ"),       QStringLiteral("ഏറ്റുമാനൂർ"), QStringLiteral("ചങ്ങനാശ്ശേരി"),
                             QStringLiteral("കുമരകം"),    QStringLiteral("വൈക്കം"),     QStringLiteral("പാമ്പാടി")};

// Fills the layout according to its name, in one of three ways. The manifest gets one row per
// dropping point. The trip sheet (flaroutewise) gets one row per agent. Every other layout gets
// one row per bundle. After the rows come the layout's text objects.
void fill(ReportLayout &layout, int rows)
{
    const bool trip = layout.name() == QLatin1String("flaroutewise");
    if (layout.name() == QLatin1String("flamanifest")) {
        // For example, rows 5000 gives 833 drops on 40 vehicles, and rows 30 gives 5 drops on 5
        // vehicles. Rows below 12 still give one drop.
        const int drops = std::max(1, rows / 6), vehicles = std::min(40, drops);
        // With 833 drops and 40 vehicles, d*40/833 puts d 0–20 on the first vehicle and d 21 on
        // the second. The qint64 keeps the product from overflowing int.
        for (int d = 0; d < drops; ++d) {
            // Dropping points in vehicle order, as the statement sends them.
            const int v = int(qint64(d) * vehicles / drops);
            layout.appendRow({QStringLiteral("V%1").arg(v + 1, 2, 10, QChar('0')), QStringLiteral("Kottayam Town Van %1").arg(v + 1),
                              QStringLiteral("D%1").arg(d, 4, 10, QChar('0')),
                              kPlaces.at(d % kPlaces.size()) + u' ' + kNames.at(d % kNames.size()),
                              QStringLiteral("Drop %1").arg(d), QStringLiteral("R%1").arg(d / 10),
                              QStringLiteral("Route %1").arg(d / 10), QStringLiteral("V%1").arg(v + 1), 1, 1, 6, 12,
                              6 * 73});
        }
        // The manifest sets only these three texts and returns before the text-object loop at the
        // end.
        layout.setText(QStringLiteral("TxtSlipDate"), QStringLiteral("07-Dec-2026"));
        layout.setText(QStringLiteral("TxtUnit"), QStringLiteral("KTM"));
        layout.setText(QStringLiteral("TxtProduct"), QStringLiteral("DLY"));
        return;
    }
    // The first agent starts with a single bundle, since agent is 0 here.
    int agent = 0, bundle = 1, bundles = 1 + agent % 3;
    for (int i = 0; i < rows; ++i) {
        const QString code = QStringLiteral("A%1").arg(10001 + agent);
        const QString name = kNames.at(agent % kNames.size());
        const QString place = kPlaces.at(agent % kPlaces.size());
        // Six consecutive agents share one dropping point.
        const int drop = agent / 6;
        // One row per agent, so here rows equals the agent count.
        if (trip) {
            layout.appendRow({code, name + QStringLiteral(", ") + place, place, 1 + agent % 3,
                              QStringLiteral("D%1").arg(drop, 4, 10, QChar('0')), kPlaces.at(drop % kPlaces.size()),
                              QStringLiteral("Drop %1").arg(drop), QStringLiteral("KL05V01"),
                              QStringLiteral("R%1").arg(drop / 10), QStringLiteral("Kottayam Town Van"),
                              QStringLiteral("Route %1").arg(drop / 10), QString::number(drop)});
            ++agent;
            continue;
        }
        // An agent with n bundles gets n rows, 50 copies each except a last one of 23, and a total
        // of 50*(n-1)+23. For example, n = 3 gives rows of 50, 50 and 23, each carrying the total
        // 123.
        layout.appendRow({code, name, place, kPlaces.at(drop % kPlaces.size()), QStringLiteral("KTM-CITY"),
                          bundle < bundles ? 50 : 23, 50 * (bundles - 1) + 23, bundle, bundles});
        // After an agent's last bundle the next agent begins, and the bundle count cycles 1, 2, 3
        // with the agent number.
        if (++bundle > bundles) {
            ++agent;
            bundle = 1;
            bundles = 1 + agent % 3;
        }
    }
    // Every text object gets a value: the dates and product code by name, and every other text the
    // van's name.
    for (const QString &t : layout.textObjects())
        layout.setText(t, t == QLatin1String("TxtTripDate") ? QStringLiteral("07-Dec-2026")
                          : t == QLatin1String("TxtSlipDate") ? QStringLiteral("07-12-26")
                          : t == QLatin1String("TxtProductCode") ? QStringLiteral("DLY")
                                                                  : QStringLiteral("Kottayam Town Van"));
}

} // namespace

int main(int argc, char *argv[])
{
    // Without a display, the offscreen platform lets the QGuiApplication start.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("layout"), QStringLiteral("Layout name."), QStringLiteral("name"),
                      QStringLiteral("frmRptDaily")});
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Rows to render."), QStringLiteral("n"),
                      QStringLiteral("5000")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("PDF file."), QStringLiteral("file"),
                      QStringLiteral("/tmp/bench_render_report.pdf")});
    parser.process(app);

    auto layout = ReportLayout::create(parser.value(QStringLiteral("layout")));
    // create gives no layout for an unknown name.
    if (!layout) {
        std::fprintf(stderr, "unknown layout\n");
        return 2;
    }
    const int rows = parser.value(QStringLiteral("rows")).toInt();
    // Resident memory is taken before and after filling, so the rows' own footprint shows apart
    // from rendering.
    const long before = residentKb();
    QElapsedTimer timer;
    timer.start();
    fill(*layout, rows);
    const qint64 fillMs = timer.elapsed();
    const long filled = residentKb();

    std::printf("layout %s, %d rows, %d pages\n", qPrintable(layout->name()), rows, layout->pageCount());
    std::printf("rows in memory: %lld ms, RSS %ld kB -> %ld kB\n", fillMs, before, filled);
    // Restarting here keeps filling and printing out of the render time.
    timer.restart();
    long peak = filled;
    // Report every tenth of the pages, at least every page. For example, 250 pages report at 25,
    // 50, …, 250, while 7 pages report every page.
    int step = std::max(1, layout->pageCount() / 10);
    QString error;
    const bool ok = ReportRenderer::exportPdf(*layout, parser.value(QStringLiteral("out")), &error,
                                              [&](int page, int pages) {
                                                  // The last page is always reported. Peak RSS is
                                                  // sampled only at these reporting points, so a peak
                                                  // between them is not seen.
                                                  if (page % step && page != pages)
                                                      return;
                                                  const long rss = residentKb();
                                                  peak = std::max(peak, rss);
                                                  std::printf("  page %5d/%d  %7lld ms  RSS %ld kB\n", page, pages,
                                                              timer.elapsed(), rss);
                                              });
    if (!ok) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // The file's size is read after the export has finished writing it.
    std::printf("rendered in %lld ms, peak RSS %ld kB, %lld bytes written\n", timer.elapsed(), peak,
                QFile(parser.value(QStringLiteral("out"))).size());
    return 0;
}
