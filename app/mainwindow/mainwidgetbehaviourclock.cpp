// The window's one-second timer and the daily device clock synchronisation.
#include "mainwidget.h"

#include "datamanager.h"
#include "debugout.h"
#include "hookslot.h"

#include <QTimerEvent>

#include <vector>

namespace {

HookSlot<CMainWidget::ClockSource> g_clockSource;
HookSlot<CMainWidget::ClockSyncObserver> g_clockSyncObserver;

QDateTime Now()
{
    const CMainWidget::ClockSource source = g_clockSource.Get();
    return source ? source() : QDateTime::currentDateTime();
}

} // namespace

void CMainWidget::SetClockSource(ClockSource source)
{
    g_clockSource.Set(std::move(source));
}

void CMainWidget::SetClockSyncObserver(ClockSyncObserver observer)
{
    g_clockSyncObserver.Set(std::move(observer));
}

void CMainWidget::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_secondTimer)
        CheckClockSync();
    else
        CTranslationBase::timerEvent(event);
}

void CMainWidget::CheckClockSync()
{
    // The timer is neither aligned to whole seconds nor punctual on a busy GUI thread: the first tick in
    // the few seconds from the set time acts, once for that day and time.
    enum { DaySeconds = 86400 };
    const SettingsBlock &settings = CDataManager::GetInstance()->m_settings;
    if (!(settings.clockCheck & 1u))
        return;
    const QDateTime now = Now();
    const int nowSecond = now.time().msecsSinceStartOfDay() / 1000;
    const int setSecond = settings.clockCheckTime.msecsSinceStartOfDay() / 1000;
    const int late = (nowSecond - setSecond + DaySeconds) % DaySeconds;
    if (late >= ClockSyncWindowMs / 1000)
        return;
    // A window that runs past midnight belongs to the day of the set time.
    const QDate day = nowSecond < setSecond ? now.date().addDays(-1) : now.date();
    if (!settings.ClockCheckOn(day.dayOfWeek()))
        return;
    const QDateTime due(day, QTime(0, 0).addSecs(setSecond));
    if (m_lastClockSync == due)
        return;
    m_lastClockSync = due;
    SyncDeviceClocks();
}

void CMainWidget::SyncDeviceClocks()
{
    CDataManager *dm = CDataManager::GetInstance();
    std::vector<qint32> loggedIn;
    for (DEVICE_INFO *d = dm->GetFirstDevice(); d; d = dm->GetNextDevice()) {
        if (d->LoginHandle != 0)
            loggedIn.push_back(qint32(d->ID));
        d->Release();
    }
    const ClockSyncObserver observer = g_clockSyncObserver.Get();
    for (qint32 id : loggedIn) {
        OutputDebugText(SdkLog(), "Time Checked!");
        MdlMessage record = MdlZeroed();
        record.code = 275;
        record.kind = MDL_KIND_NOTIFY;
        record.param[MDL_PARAM_DEVICE] = id;
        if (observer)
            observer(record);
        PostCommand(record);
    }
}
