// Waiting in the benchmarks that drive the real window: the event loop runs while they wait.
#ifndef BENCHLOOP_H
#define BENCHLOOP_H

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

inline void Spin(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until done() holds (true) or ms have passed (false).
template <typename F>
bool SpinUntil(F done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        Spin(20);
    }
    return true;
}

#endif
