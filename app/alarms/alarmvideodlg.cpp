#include "alarmvideodlg.h"

#include "data/datamanager.h"

#include <QTimer>

namespace {
const int kAlarmPanes = 9;
}

CAlarmVideoDlg::CAlarmVideoDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CAlarmVideoDlg"));
    // Hides the window once its alarm panes have stayed their time.
    m_closeTimer = new QTimer(this);
    m_closeTimer->setSingleShot(true);
    connect(m_closeTimer, &QTimer::timeout, this, &QWidget::hide);
}

void CAlarmVideoDlg::StopCloseTimer()
{
    m_closeTimer->stop();
}

void CAlarmVideoDlg::slot_resetWnd(int pane)
{
    m_messages.remove(pane);
    m_titles.remove(pane);
}

void CAlarmVideoDlg::slot_SetMessage(int pane, int kind, const QString &text)
{
    if (kind == 1 && pane >= 0 && pane < kAlarmPanes)
        m_messages.insert(pane, text);
}

void CAlarmVideoDlg::slot_SetWindTitle(int pane, int kind, const QString &text)
{
    if (kind == 1 && pane >= 0 && pane < kAlarmPanes)
        m_titles.insert(pane, text);
}

int CAlarmVideoDlg::OpenAlarmLinkVideo(AlarmLinkJob job)
{
    if (!job.link)
        return -1;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(job.deviceId);
    if (!device)
        return -1;
    device->Release();
    const int jobId = job.jobId;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_jobs.append(std::move(job));
    }
    emit sig_linkJob(jobId);
    return 0;
}

void CAlarmVideoDlg::OpenLinkChannel(long deviceId, int channel, int streamType, int pane, bool flag,
                                     const QString &title, int extra)
{
    LinkChannel call;
    call.deviceId = deviceId;
    call.channel = channel;
    call.streamType = streamType;
    call.pane = pane;
    call.flag = flag;
    call.title = title;
    call.extra = extra;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_channels.append(call);
}

QList<AlarmLinkJob> CAlarmVideoDlg::LinkJobs() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jobs;
}

QList<CAlarmVideoDlg::LinkChannel> CAlarmVideoDlg::LinkChannels() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_channels;
}
