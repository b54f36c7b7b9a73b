#ifndef ALARMVIDEODLG_H
#define ALARMVIDEODLG_H

#include "core/appcontext.h"

#include <QDialog>
#include <QList>
#include <QMap>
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

    // Stops the close timer when it runs (shut-down).
    void StopCloseTimer();
    // The message and title an alarm pane shows (GUI thread).
    QString PaneMessage(int pane) const { return m_messages.value(pane); }
    QString PaneTitle(int pane) const { return m_titles.value(pane); }

public slots:
    // Window kind 1 addresses the alarm panes; other kinds are ignored.
    void slot_resetWnd(int pane);
    void slot_SetMessage(int pane, int kind, const QString &text);
    void slot_SetWindTitle(int pane, int kind, const QString &text);

signals:
    void sig_linkJob(int jobId);

private:
    mutable std::mutex m_mutex;
    QList<AlarmLinkJob> m_jobs;
    QList<LinkChannel> m_channels;
    QMap<int, QString> m_messages;
    QMap<int, QString> m_titles;
    class QTimer *m_closeTimer = nullptr;
};

#endif
