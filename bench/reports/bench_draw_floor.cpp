// The drawing of each layout against its floor, side by side in one run:
// the program writes a fresh layout's PDF as a print does (ReportRenderer:
// pagination, text set run by run, the pages), and the floor draws the same
// text runs, in the same faces and places, and the same lines and shapes
// with a plain QPainter on a QPdfWriter of the same resolution (recorded
// from the program's own pages first). Both on this thread; its CPU time is
// measured, the two in turn, ROUNDS times, and each layout's figure is the
// median of the rounds' ratios. The data is what a press meets: long
// Malayalam and English names, places and dropping points (each agent's
// own), one-copy agents, twelve vehicles on the manifest.
//
//   bench_draw_floor [--rows 2000] [--rounds 5] [--layout NAME]...

#include "support/PageRecorder.h"

#include "reports/ReportLayout.h"
#include "reports/ReportRenderer.h"

#include <QBuffer>
#include <QCommandLineParser>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace {

double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

const QStringList kNames = {
    QStringLiteral("ശ്രീ കൃഷ്ണ ന്യൂസ് ഏജൻസി ആൻഡ് ബുക്ക് സ്റ്റാൾ"),
    QStringLiteral("മേരി ജോസഫ് കുന്നുംപുറത്ത്"),
    QStringLiteral("അബ്ദുൽ ഖാദർ മുഹമ്മദ് കുഞ്ഞ്"),
    QStringLiteral("കൃഷ്ണൻകുട്ടി നായർ പുത്തൻവീട്ടിൽ"),
    QStringLiteral("ലക്ഷ്മി അമ്മ"),
    QStringLiteral("തോമസ് വർഗീസ് (പത്രം വിതരണം)"),
    QStringLiteral("Sree Narayana Newspaper Distributors and Stationers"),
    QStringLiteral("Mary Joseph Kunnumpurathu"),
};
const QStringList kPlaces = {
    QStringLiteral("കുമാരനല്ലൂർ പോസ്റ്റ് ഓഫീസ് ജംഗ്ഷൻ"), QStringLiteral("ഏറ്റുമാനൂർ"),
    QStringLiteral("ചങ്ങനാശ്ശേരി മാർക്കറ്റ് റോഡ്"), QStringLiteral("Kumaranalloor Post Office Junction"),
    QStringLiteral("വൈക്കം"), QStringLiteral("Pampady"),
};
const QStringList kDrops = {
    QStringLiteral("കോട്ടയം കെ.എസ്.ആർ.ടി.സി. ബസ് സ്റ്റാൻഡിന് എതിർവശം"), QStringLiteral("പാലാ മാർക്കറ്റ്"),
    QStringLiteral("Kottayam Railway Station Parcel Office"), QStringLiteral("കുമരകം"),
};

// A layout filled with `rows` rows: bundles of agents for the slips, agents
// for the trip sheet, dropping points of twelve vehicles for the manifest.
std::unique_ptr<ReportLayout> filled(const QString &name, int rows)
{
    std::unique_ptr<ReportLayout> layout = ReportLayout::create(name);
    if (name == QLatin1String("flamanifest")) {
        for (int d = 0; d < rows; ++d) {
            const int v = d * 12 / rows;
            layout->appendRow({QStringLiteral("KL05V%1").arg(v + 1, 2, 10, QChar('0')),
                               QStringLiteral("Kottayam Town Van %1").arg(v + 1),
                               QStringLiteral("D%1").arg(d, 4, 10, QChar('0')), kDrops.at(d % kDrops.size()),
                               kPlaces.at(d % kPlaces.size()), QStringLiteral("R%1").arg(d / 10),
                               QStringLiteral("Kottayam Route %1").arg(d / 10), QStringLiteral("KL05V%1").arg(v + 1), 1,
                               1, 1 + d % 9, 2 + d % 7, 1 + (d * 37) % 400});
        }
        layout->setText(QStringLiteral("TxtSlipDate"), QStringLiteral("07-Dec-2026"));
        layout->setText(QStringLiteral("TxtUnit"), QStringLiteral("KTM"));
        layout->setText(QStringLiteral("TxtProduct"), QStringLiteral("DLY"));
        return layout;
    }
    const bool trip = name == QLatin1String("flaroutewise");
    int agent = 0, bundle = 1, bundles = 1;
    for (int i = 0; i < rows; ++i) {
        const QString code = QStringLiteral("KT%1").arg(1001 + agent, 5, 10, QChar('0'));
        // Every agent a name of its own, as in a unit's records.
        const QString agentName = kNames.at(agent % kNames.size()) + QStringLiteral(" %1").arg(agent);
        const QString place = kPlaces.at(agent % kPlaces.size()) + QStringLiteral(" %1").arg(agent / 3);
        const int drop = agent / 5;
        if (trip) {
            layout->appendRow({code, agentName + QStringLiteral(", ") + place, place, 1 + agent % 3,
                               QStringLiteral("D%1").arg(drop, 4, 10, QChar('0')), kDrops.at(drop % kDrops.size()),
                               QStringLiteral("Drop %1").arg(drop), QStringLiteral("KL05V01"),
                               QStringLiteral("R%1").arg(drop / 8), QStringLiteral("Kottayam Town Van"),
                               QStringLiteral("Kottayam Route %1").arg(drop / 8), QString::number(drop)});
            ++agent;
            continue;
        }
        // One agent in four takes a single copy.
        const int copies = agent % 4 == 0 ? 1 : 50 * (bundles - 1) + 23;
        layout->appendRow({code, agentName, place, kDrops.at(drop % kDrops.size()), QStringLiteral("KTM-CITY"),
                           agent % 4 == 0 ? 1 : (bundle < bundles ? 50 : 23), copies, bundle, bundles});
        if (++bundle > bundles) {
            ++agent;
            bundle = 1;
            bundles = agent % 4 == 0 ? 1 : 1 + agent % 3;
        }
    }
    for (const QString &t : layout->textObjects())
        layout->setText(t, t == QLatin1String("TxtTripDate")   ? QStringLiteral("07-Dec-2026")
                           : t == QLatin1String("TxtSlipDate") ? QStringLiteral("07-12-26")
                           : t == QLatin1String("TxtProductCode") ? QStringLiteral("DLY")
                                                                  : QStringLiteral("കോട്ടയം ടൗൺ വാൻ KL-05-V-01"));
    return layout;
}

// The program: a fresh layout drawn into a PDF, as a print draws it.
double program(const QString &name, int rows, QByteArray *pdf)
{
    const std::unique_ptr<ReportLayout> layout = filled(name, rows);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const double start = threadSeconds();
    ReportRenderer::writePdf(*layout, buffer);
    const double took = threadSeconds() - start;
    *pdf = buffer.data();
    return took;
}

// The floor: the recorded pages drawn again with a plain painter, on the
// same kind of writer, scaled the same way.
double floorOf(const ReportLayout &layout, const std::vector<QList<PageRecorder::Item>> &pages, QByteArray *pdf)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    const double start = threadSeconds();
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setCreator(QStringLiteral("Orvanta Slips"));
        writer.setTitle(layout.title());
        writer.setPageLayout(layout.pageLayout());
        QPainter painter(&writer);
        const QSizeF size = layout.pageSize();
        const qreal scale = std::min(writer.width() / size.width(), writer.height() / size.height());
        for (size_t page = 0; page < pages.size(); ++page) {
            if (page > 0)
                writer.newPage();
            painter.save();
            painter.scale(scale, scale);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setRenderHint(QPainter::TextAntialiasing, true);
            PageRecorder::replay(painter, pages[page]);
            painter.restore();
        }
    }
    const double took = threadSeconds() - start;
    *pdf = buffer.data();
    return took;
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("rows"), QStringLiteral("Rows of each layout (the manifest: a fifth)."),
                      QStringLiteral("n"), QStringLiteral("2000")});
    parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds of program and floor."), QStringLiteral("n"),
                      QStringLiteral("5")});
    parser.addOption({QStringLiteral("layout"), QStringLiteral("A layout to measure (default: all)."),
                      QStringLiteral("name")});
    parser.addOption({QStringLiteral("program-only"), QStringLiteral("Only the program's rounds, to profile it.")});
    parser.addOption({QStringLiteral("out"), QStringLiteral("Write each layout's two PDFs into this folder, to compare."),
                      QStringLiteral("folder")});
    parser.process(app);
    const int rows = std::max(8, parser.value(QStringLiteral("rows")).toInt());
    const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
    QStringList layouts = parser.values(QStringLiteral("layout"));
    if (layouts.isEmpty())
        layouts = ReportLayout::names();

    std::printf("%-18s %6s %6s  %9s %9s  %s\n", "layout", "rows", "pages", "program", "floor", "program/floor");
    for (const QString &name : layouts) {
        const int n = name == QLatin1String("flamanifest") ? rows / 5 : rows;
        const std::unique_ptr<ReportLayout> reference = filled(name, n);
        if (!reference) {
            std::fprintf(stderr, "unknown layout %s\n", qPrintable(name));
            return 2;
        }
        std::vector<QList<PageRecorder::Item>> pages;
        for (int page = 0; page < reference->pageCount(); ++page)
            pages.push_back(PageRecorder::record(*reference, page));
        std::vector<double> mine, floors, ratios;
        QByteArray pdf;
        // A round each way first, not counted: fonts and caches warm.
        program(name, n, &pdf);
        floorOf(*reference, pages, &pdf);
        for (int round = 0; round < rounds; ++round) {
            const double a = program(name, n, &pdf);
            const double b = parser.isSet(QStringLiteral("program-only")) ? a : floorOf(*reference, pages, &pdf);
            mine.push_back(a);
            floors.push_back(b);
            ratios.push_back(a / b);
        }
        if (parser.isSet(QStringLiteral("out"))) {
            QByteArray drawn;
            for (const auto &[file, pdf] : {std::pair{QStringLiteral("program"), (program(name, n, &drawn), drawn)}}) {
                QFile f(QStringLiteral("%1/%2-%3.pdf").arg(parser.value(QStringLiteral("out")), name, file));
                f.open(QIODevice::WriteOnly);
                f.write(pdf);
            }
            floorOf(*reference, pages, &drawn);
            QFile f(QStringLiteral("%1/%2-floor.pdf").arg(parser.value(QStringLiteral("out")), name));
            f.open(QIODevice::WriteOnly);
            f.write(drawn);
        }
        std::printf("%-18s %6d %6d  %8.3fs %8.3fs  %.2f (%.2f to %.2f)\n", qPrintable(name), n,
                    reference->pageCount(), median(mine), median(floors), median(ratios),
                    *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
        std::fflush(stdout);
    }
    std::printf("CPU seconds of this thread, median of %d rounds; the ratio is the median of the rounds' ratios.\n",
                rounds);
    return 0;
}
