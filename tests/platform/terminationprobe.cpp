// A program that ends through its own close handling on SIGTERM, SIGINT or SIGHUP: it prints "ready" once it
// listens and "requested <signal>" when asked to end, then ends with status 0 after the delay given as its
// argument (milliseconds; a close that takes its time), or with -1 once its input ends (a close that runs until
// the test lets it end).
#include "terminationsignals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const int delayMs = argc > 1 ? std::atoi(argv[1]) : 0;
    CTerminationSignals termination;
    if (!termination.IsInstalled())
        return 3;
    QObject::connect(&termination, &CTerminationSignals::terminationRequested, &app, [delayMs, &app](int signalNumber) {
        std::printf("requested %d\n", signalNumber);
        std::fflush(stdout);
        if (delayMs >= 0) {
            QTimer::singleShot(delayMs, [] { QCoreApplication::exit(0); });
            return;
        }
        auto *input = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(input, &QSocketNotifier::activated, &app, [input] {
            char byte;
            if (::read(STDIN_FILENO, &byte, 1) <= 0) {
                input->setEnabled(false);
                QCoreApplication::exit(0);
            }
        });
    });
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}
