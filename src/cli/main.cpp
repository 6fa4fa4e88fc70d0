#include "cli/CliCommand.h"
#include "cli/GenerateCommand.h"
#include "cli/ManifestCommand.h"
#include "cli/NightCommand.h"
#include "cli/PrintCommand.h"
#include "cli/ServerCommand.h"
#include "cli/VehiclesCommand.h"
#include "session/CoreDumps.h"
#include "session/QtNotes.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <memory>

namespace {
// Each command lives in its own file; adding one is one line here.
const CliCommand kCommands[] = {
    {"generate", "Generate the bundle slips of a unit and product, or of listed agents", runGenerate},
    {"print", "Print slips, a trip sheet or the manifest of a unit and product as PDF or on a printer", runPrint},
    {"manifest", "Write every vehicle's load of a unit and product as CSV (the dispatch manifest)", runManifest},
    {"vehicles", "List the vehicles of a unit and product, one a line (code, tab, name)", runVehicles},
    {"night", "The night run: generate, then every vehicle's prints as PDF files and on a queue", runNight},
    {"server", "Say which server the program reaches and how the connection travels (no login)", runServer},
};

void usage(QTextStream &s)
{
    s << "Usage: orvanta-slips <command> [options]" << Qt::endl << Qt::endl << "Commands:" << Qt::endl;
    for (const CliCommand &c : kCommands)
        s << "  " << QString::fromLatin1(c.name).leftJustified(10) << c.summary << Qt::endl;
    s << Qt::endl << "Run 'orvanta-slips <command> --help' for a command's options, "
      << "'orvanta-slips --version' for the version." << Qt::endl;
}
} // namespace

int main(int argc, char *argv[])
{
    forbidCoreDumps();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvanta-slips %s\n", ORVANTA_VERSION);
        return ExitCompleted;
    }
    keepQtNotesQuiet();
    // Printing lays out text in fonts, which takes a GUI application; it
    // draws offscreen, so no display is needed.
    const bool drawing = argc > 1 && (std::strcmp(argv[1], "print") == 0 || std::strcmp(argv[1], "night") == 0);
    if (drawing && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app(drawing ? new QGuiApplication(argc, argv)
                                                        : new QCoreApplication(argc, argv));
    QTextStream out(stdout), err(stderr);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty()) {
        usage(err);
        return ExitRefused;
    }
    const QString name = args.takeFirst();
    if (name == QLatin1String("--help") || name == QLatin1String("-h") || name == QLatin1String("help")) {
        usage(out);
        return ExitCompleted;
    }
    for (const CliCommand &c : kCommands)
        if (name == QLatin1String(c.name))
            return c.run(args, out, err);
    err << "Unknown command: " << name << Qt::endl;
    usage(err);
    return ExitRefused;
}
