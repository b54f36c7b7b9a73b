#ifndef ALARMVIDEODLG_H
#define ALARMVIDEODLG_H

#include "core/appcontext.h"

#include <QDialog>
#include <QList>
#include <QString>

#include <mutex>

// The alarm video window, as far as the device controller reaches it: the linkage jobs it is handed and the
// parked alarm-pane opens it gets back after a login. Each call is kept in order for the window's panes (and
// tests) to read. Callable from the result loop.
class CAlarmVideoDlg : public QDialog
{
    Q_OBJECT
public:
    // One OpenLinkChannel call.
    struct LinkChannel
    {
        long deviceId = 0;
        int channel = 0;
        int streamType = 0;
        int pane = 0;
        bool flag = false;
        QString title;
        int extra = 0;
    };

    explicit CAlarmVideoDlg(QWidget *parent = nullptr);

    // 0, or -1 when the job has no linkage copy or its device is unknown. The caller keeps its copy.
    int OpenAlarmLinkVideo(AlarmLinkJob job);
    void OpenLinkChannel(long deviceId, int channel, int streamType, int pane, bool flag, const QString &title,
                         int extra);

    QList<AlarmLinkJob> LinkJobs() const;
    QList<LinkChannel> LinkChannels() const;

signals:
    void sig_linkJob(int jobId);

private:
    mutable std::mutex m_mutex;
    QList<AlarmLinkJob> m_jobs;
    QList<LinkChannel> m_channels;
};

#endif
