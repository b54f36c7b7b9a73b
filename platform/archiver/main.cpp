// Archiver3: the backup program's stand-in (see archiver.h).
#include "archiverserver.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2
        || (args.at(1) != QLatin1String("TimeRecord") && args.at(1) != QLatin1String("NoTimeRecord"))) {
        std::fprintf(stderr, "usage: Archiver3 <user name> TimeRecord|NoTimeRecord\n");
        return 2;
    }
    // Declared after app, so its sockets and timers are destroyed before the application object.
    CArchiverServer server(CArchiverServer::OptionsFromEnvironment());
    // Status 1 means that the port could not be had, as opposed to 2 for wrong arguments.
    if (!server.Start(args.at(0), args.at(1)))
        return 1;
    return app.exec();
}
