#include "startstep.h"

#include "debugout.h"
#include "terminationsignals.h"

#include <QString>

CStartStep::CStartStep(const char *what, int items)
    : m_what(what)
    , m_items(items)
{
    OutputDebugText(QStringLiteral("start: %1 begins").arg(QLatin1String(m_what)));
}

CStartStep::~CStartStep()
{
    if (!m_cutShort)
        return;
    const QString of = m_items > 0 ? QStringLiteral(" of %1").arg(m_items) : QString();
    OutputDebugText(QStringLiteral("start: %1 cut short by a termination signal after %2%3")
                        .arg(QLatin1String(m_what))
                        .arg(m_done)
                        .arg(of));
}

bool CStartStep::Next()
{
    if (m_cutShort)
        return false;
    if (CTerminationSignals::Requested()) {
        m_cutShort = true;
        return false;
    }
    ++m_done;
    return true;
}
