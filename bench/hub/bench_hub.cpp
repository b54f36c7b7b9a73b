// Round trips of command records through the command path:
// user interface -> hub -> module -> hub -> user interface inbox -> result loop.
//
//   bench_hub [throughput-count] [latency-count]
//
// Prints the pipelined rate (many requests in flight) and the latency of one
// round trip at a time (min, median, 99th percentile, max).
#include "appcontext.h"
#include "commandpost.h"
#include "logicmdl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

namespace {

std::mutex g_mutex;
std::condition_variable g_cond;
std::atomic<long> g_answered{0};

MdlMessage Request(int code)
{
    MdlMessage m = MdlZeroed();
    m.code = code;
    m.kind = MDL_KIND_REQUEST;
    m.param[MDL_PARAM_DEVICE] = 1;
    return m;
}

void WaitAnswered(long target)
{
    std::unique_lock<std::mutex> lock(g_mutex);
    g_cond.wait(lock, [target] { return g_answered.load() >= target; });
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    const long throughputCount = argc > 1 ? atol(argv[1]) : 200000;
    const int latencyCount = argc > 2 ? atoi(argv[2]) : 5000;

    QTemporaryDir dir; // an empty program folder: no skin to read
    CAppContext::SetProgramFolder(dir.path());
    CAppContext *ctx = CAppContext::GetInstance();
    CCommandPost::ConnectHub(ctx);
    CResultLoop loop([](const MdlMessage *, const MdlMessage &) {
        {
            std::lock_guard<std::mutex> lock(g_mutex);
            ++g_answered;
        }
        g_cond.notify_all();
    });
    loop.Start();

    // Warm-up.
    for (int i = 0; i < 1000; ++i)
        CCommandPost::PostCommand(Request(152));
    WaitAnswered(1000);

    // Pipelined: post everything, then wait for the last answer. The codes
    // cycle through the five modules.
    const int codes[] = {152, 202, 252, 352, 402};
    long base = g_answered.load();
    QElapsedTimer timer;
    timer.start();
    for (long i = 0; i < throughputCount; ++i)
        CCommandPost::PostCommand(Request(codes[i % 5]));
    WaitAnswered(base + throughputCount);
    const double seconds = timer.nsecsElapsed() / 1e9;
    std::printf("pipelined round trips: %ld in %.3f s = %.0f per second\n", throughputCount, seconds,
                throughputCount / seconds);

    // One at a time.
    std::vector<double> us;
    us.reserve(size_t(latencyCount));
    for (int i = 0; i < latencyCount; ++i) {
        base = g_answered.load();
        timer.restart();
        CCommandPost::PostCommand(Request(152));
        WaitAnswered(base + 1);
        us.push_back(timer.nsecsElapsed() / 1e3);
    }
    std::sort(us.begin(), us.end());
    auto at = [&](double q) { return us[std::min(us.size() - 1, size_t(q * double(us.size())))]; };
    std::printf("single round trip latency over %d: min %.1f us, median %.1f us, p99 %.1f us, max %.1f us\n",
                latencyCount, us.front(), at(0.5), at(0.99), us.back());
    std::printf("pending left: %d, dropped: %d\n", ctx->PendingCount(), loop.Dropped());

    loop.Stop();
    CAppContext::ReleaseInstance();
    return 0;
}
