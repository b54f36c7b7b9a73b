#include "alarmvideodlg.h"

#include "data/datamanager.h"

CAlarmVideoDlg::CAlarmVideoDlg(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("CAlarmVideoDlg"));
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
