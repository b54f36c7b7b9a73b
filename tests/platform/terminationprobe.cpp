// A program that ends through its own close handling on SIGTERM, SIGINT or SIGHUP: it prints "ready" once it
// listens and "requested <signal>" when asked to end, then ends with status 0 after the delay given as its
// argument (milliseconds; a close that takes its time).
#include "terminationsignals.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    CTerminationSignals termination;
    if (!termination.IsInstalled())
        return 3;
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, &app, [delayMs](int signalNumber) {
        std::printf("requested %d\n", signalNumber);
        std::fflush(stdout);
        QTimer::singleShot(delayMs, [] { QCoreApplication::exit(0); });
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
