#include "session/Startup.h"
#include "windows/session/frmSplash.h"
#include "windows/QtMessageSink.h"
#include "windows/WaitNotice.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvanta Slips"));
    QApplication::setOrganizationName(QStringLiteral("Orvanta"));

    QtMessageSink messages;
    setMessageSink(&messages);
    installWaitNotice();

    // A failed start has shown its message; the program ends at once.
    if (runStartup() != StartupResult::Started)
        return 1;

    auto *splash = new frmSplash;
    splash->show();
    const int rc = QApplication::exec();
    setMessageSink(nullptr);
    return rc;
}
