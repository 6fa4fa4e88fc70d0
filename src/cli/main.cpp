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
#include <QTextStream>
#ifdef ORVANTA_CLI_DRAWS
#include <QGuiApplication>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include <unistd.h>

// A command that draws: built into the drawing program only (see CliCommand).
#ifdef ORVANTA_CLI_DRAWS
#define DRAWING(run) run, true
#else
#define DRAWING(run) nullptr, true
#endif

namespace {
// Each command lives in its own file; adding one is one line here.
const CliCommand kCommands[] = {
    {"generate", "Generate the bundle slips of a unit and product, or of listed agents", runGenerate},
    {"print", "Print slips, a trip sheet or the manifest of a unit and product as PDF or on a printer",
     DRAWING(runPrint)},
    // Draws nothing, but takes its rows from the report's layout.
    {"manifest", "Write every vehicle's load of a unit and product as CSV (the dispatch manifest)",
     DRAWING(runManifest)},
    {"vehicles", "List the vehicles of a unit and product, one a line (code, tab, name)", runVehicles},
    {"night", "The night run: generate, then every vehicle's prints as PDF files and on a queue",
     DRAWING(runNight)},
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

const CliCommand *command(const char *name)
{
    for (const CliCommand &c : kCommands)
        if (std::strcmp(name, c.name) == 0)
            return &c;
    return nullptr;
}

#ifndef ORVANTA_CLI_DRAWS
// Runs the command line in the drawing program, found beside this one (the
// build tree) or where the package installs it; returns only when it cannot.
int handOverToDrawing(char *argv[])
{
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string folder = length > 0 ? std::string(self, std::size_t(length)) : std::string();
    folder = folder.substr(0, folder.find_last_of('/') + 1);
    const std::string candidates[] = {folder + "orvanta-slips-draw", folder + ORVANTA_DRAWING_PROGRAM};
    int why = ENOENT;
    for (const std::string &program : candidates) {
        execv(program.c_str(), argv);
        if (errno != ENOENT)
            why = errno;
    }
    std::fprintf(stderr, "orvanta-slips %s needs the program %s, which cannot be run (%s); install the package again.\n",
                 argv[1], candidates[1].c_str(), std::strerror(why));
    return ExitFailed;
}
#endif
} // namespace

int main(int argc, char *argv[])
{
    forbidCoreDumps();
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvanta-slips %s\n", ORVANTA_VERSION);
        return ExitCompleted;
    }
    const CliCommand *chosen = argc > 1 ? command(argv[1]) : nullptr;
    std::unique_ptr<QCoreApplication> app;
    if (chosen && chosen->draws) {
#ifdef ORVANTA_CLI_DRAWS
        // Drawing lays out text in fonts, which takes a GUI application; it
        // draws offscreen, so no display is needed.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        keepQtNotesQuiet();
        app = std::make_unique<QGuiApplication>(argc, argv);
#else
        return handOverToDrawing(argv);
#endif
    } else {
        keepQtNotesQuiet();
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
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
    if (chosen)
        return chosen->run(args, out, err);
    err << "Unknown command: " << name << Qt::endl;
    usage(err);
    return ExitRefused;
}
