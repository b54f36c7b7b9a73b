#include "startstep.h"

#include "debugout.h"
#include "terminationsignals.h"

#include <QDeadlineTimer>
#include <QString>
#include <QThread>

#include <atomic>

namespace {

std::atomic<bool (*)()> g_endCheck{nullptr};

bool StartEnds()
{
    if (CTerminationSignals::Requested())
        return true;
    bool (*ends)() = g_endCheck.load();
    if (!ends || !ends())
        return false;
    CTerminationSignals::RequestWithoutSignal();
    return true;
}

// A test names a step in ORV3_TEST_HOLD_START_STEP to have the start held as that step begins, before its first
// item, until a termination signal has come (or a minute has passed): the signal then meets the step at a known
// place whatever the machine's load, and the step's count tells how far it went on after it. It holds this start
// only: taken out of the environment, it is not passed on to a program started later (a log-out's new copy).
const QByteArray &HeldStep()
{
    static const QByteArray held = [] {
        const QByteArray name = qgetenv("ORV3_TEST_HOLD_START_STEP");
        qunsetenv("ORV3_TEST_HOLD_START_STEP");
        return name;
    }();
    return held;
}

void HoldForSignalIfAsked(const char *what)
{
    const QByteArray &held = HeldStep();
    if (held.isEmpty() || held != what)
        return;
    OutputDebugText(QStringLiteral("start: %1 held until a termination signal").arg(QLatin1String(what)));
    const QDeadlineTimer deadline(60000);
    while (!StartEnds() && !deadline.hasExpired())
        QThread::msleep(5);
}

} // namespace

void CStartStep::SetEndCheck(bool (*ends)())
{
    g_endCheck = ends;
}

void CStartStep::TakeTestHold()
{
    (void)HeldStep();
}

CStartStep::CStartStep(const char *what, int items)
    : m_what(what)
    , m_items(items)
{
    OutputDebugText(QStringLiteral("start: %1 begins").arg(QLatin1String(m_what)));
    HoldForSignalIfAsked(m_what);
}

CStartStep::~CStartStep()
{
    if (!m_cutShort)
        return;
    const QString of = m_items > 0 ? QStringLiteral(" of %1").arg(m_items) : QString();
    OutputDebugText(QStringLiteral("start: %1 cut short by a termination signal after %2%3, %4 asked for after it")
                        .arg(QLatin1String(m_what))
                        .arg(m_done)
                        .arg(of)
                        .arg(m_askedAfter));
}

bool CStartStep::Next()
{
    if (m_cutShort) {
        ++m_askedAfter;
        return false;
    }
    if (StartEnds()) {
        m_cutShort = true;
        return false;
    }
    ++m_done;
    return true;
}
