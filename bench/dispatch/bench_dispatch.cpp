// The user-interface command path end to end:
//   PostCommand -> hub -> module -> hub -> inbox -> result loop -> dispatch
//   table -> queued hand-over -> handler on the GUI (main) thread.
//
//   bench_dispatch [round-trips] [burst]
//
// Prints the median and 99th-percentile round trip of one request at a time,
// and the rate at which a burst of records put into the inbox at once is
// drained to GUI-thread handlers.
#include "appcontext.h"
#include "commandpost.h"
#include "logicmdl.h"
#include "resultdispatch.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const int roundTrips = argc > 1 ? qMax(10, atoi(argv[1])) : 5000;
    const int burst = argc > 2 ? qMax(1, atoi(argv[2])) : 10000;

    QTemporaryDir dir; // an empty program folder: no skin to read
    CAppContext::SetProgramFolder(dir.path());
    CAppContext *ctx = CAppContext::GetInstance();

    QObject gui; // stands for a page on the GUI thread
    QEventLoop wait;
    long handled = 0;
    long target = 0;
    CResultDispatch table;
    auto onGui = [&](const MdlMessage *, const MdlMessage &) {
        if (++handled >= target)
            wait.quit();
    };
    table.SetQueued(MDL_TO_DEVICE_HANDLE, &gui, onGui);
    table.SetQueued(MDL_TO_SIDE_PANEL, &gui, onGui);
    CResultLoop loop(table.LoopHandler());
    loop.Start();
    ctx->GetLogicMdl()->SetUiCallback(&CCommandPost::OnHubMessage, &gui);

    // Round trips, one at a time: request 152 for a device the live module
    // does not know, which it answers at once.
    std::vector<qint64> ns;
    ns.reserve(size_t(roundTrips));
    for (int i = 0; i < roundTrips + 100; ++i) {
        MdlMessage request = MdlZeroed();
        request.code = 152;
        request.kind = MDL_KIND_REQUEST;
        request.param[MDL_PARAM_DEVICE] = 1;
        target = handled + 1;
        QElapsedTimer t;
        t.start();
        CCommandPost::PostCommand(&request);
        if (handled < target)
            wait.exec();
        if (i >= 100) // the first ones warm up threads and caches
            ns.push_back(t.nsecsElapsed());
    }
    std::sort(ns.begin(), ns.end());
    const double medianUs = ns[ns.size() / 2] / 1000.0;
    const double p99Us = ns[std::min(ns.size() - 1, ns.size() * 99 / 100)] / 1000.0;
    std::printf("round trip (%d, one at a time): median %.1f us, 99th percentile %.1f us, max %.1f us\n",
                roundTrips, medianUs, p99Us, ns.back() / 1000.0);

    // A burst put into the inbox at once, drained to the GUI-thread handler.
    MdlMessage note = MdlZeroed();
    note.kind = MDL_KIND_NOTIFY;
    note.code = 15;
    target = handled + burst;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < burst; ++i)
        ctx->PushUiMessage(note);
    if (handled < target)
        wait.exec();
    const double seconds = t.nsecsElapsed() / 1e9;
    std::printf("burst of %d records: drained in %.1f ms, %.0f records a second\n", burst, seconds * 1000.0,
                burst / seconds);

    ctx->ReleaseLogicMdl();
    loop.Stop();
    CAppContext::ReleaseInstance();
    return 0;
}
