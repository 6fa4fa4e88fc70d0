/*
 * Starts the program: it answers a single --version or --help argument on the console, else builds
 * the application, routes the program's messages to a window sink, runs the start checks and, once
 * they pass, shows the splash window and runs the event loop.
 */
#include "session/CoreDumps.h"
#include "session/QtNotes.h"
#include "session/Startup.h"
#include "windows/session/frmSplash.h"
#include "windows/QtMessageSink.h"
#include "windows/WaitNotice.h"

#include <QApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char *argv[])
{
    forbidCoreDumps();
    // Answered before QApplication exists, so that they work without a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvanta %s\n", ORVANTA_VERSION);
        return 0;
    }
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("Usage: orvanta [--version | --help]\n\n"
                    "Opens the Orvanta Slips windows. The server address is read from the settings file\n"
                    "~/.config/Orvanta/Orvanta.ini, else /etc/xdg/Orvanta/Orvanta.ini (section ServerIp,\n"
                    "keys ServerIP and ServerPort). See orvanta(1).\n");
        return 0;
    }

    keepQtNotesQuiet();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta Slips"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));

    QtMessageSink messages;
    // The sink is a local of main, so it is unset again before main returns.
    setMessageSink(&messages);
    installWaitNotice();

    // A failed start has shown its message; the program ends at once.
    if (runStartup() != StartupResult::Started)
        return 1;

    auto *splash = new frmSplash;
    splash->show();
    const int rc = QApplication::exec();
    // Cleared before messages is destroyed, so the pointer set above never outlives the sink.
    setMessageSink(nullptr);
    return rc;
}
