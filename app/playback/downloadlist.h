#ifndef DOWNLOADLIST_H
#define DOWNLOADLIST_H

#include "playback/downloadtask.h"
#include "widgets/myctrllist.h"

#include <QByteArray>
#include <QMutex>
#include <QString>

#include <map>

class CDownloadListItem;
struct DEVICE_INFO;

// The download queue of the playback window: one row per task, in the order added. Once a second the first
// waiting task whose device is logged in, and whose channel no playback pane plays from the device, is started
// through the playback controller; one download runs at a time. Progress and state reports name the download's
// session key; rows are found from tasks only through their task key (role 33).
//
// Everything runs on the GUI thread except EmitDownLoadPose, which the result loop calls: its signal reaches
// slot_DownLoadPose queued. m_listMutex guards the task map, the busy flag and the running row index.
class CDownloadList : public CMyCtrlList
{
    Q_OBJECT
public:
    enum { TickMs = 1000, MaxPathBytes = 255, FinishedProgress = 10000 };

    explicit CDownloadList(QWidget *parent = nullptr);
    ~CDownloadList() override;

    // Takes the task (the list owns it from now on); always true. A task whose device the data store no longer
    // knows gets no row and is never started.
    bool AddTask(DownloadTask *task);
    // A state report of the playback controller for a download session: 0 waiting (start failed), 1 loading,
    // 4 failed. The text is not used.
    void UpdateStatus(unsigned long sessionKey, int state, const QString &text);
    // Any thread: a progress report (per mille, 10000 finished).
    void EmitDownLoadPose(unsigned long sessionKey, int progress) { emit sig_downLoadPose(sessionKey, progress); }

    // The status of the task of row index, -1 without one.
    int TaskStatus(int index);
    // The key of the task of row index in the registry (0 before its first start), -1 without a task.
    int TaskSessionKey(int index);
    int RunningRow();
    bool IsBusy();
    // The target path of a download of that device's task: folder, "/" and the file name (UTF-8). Empty when the
    // task has no row.
    static QByteArray TargetPath(const DownloadTask &task, const DEVICE_INFO &device);

signals:
    void sig_downLoadPose(unsigned long sessionKey, int progress);

public slots:
    void slot_DownLoadPose(unsigned long sessionKey, int progress);
    void slot_itemPause(bool on, CDownloadListItem *item);
    void slot_itemRemoved(CDownloadListItem *item);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void AddRow(int key, const QString &deviceText, int channel, qint32 start, qint32 end, int status);
    void StartNext();
    void RemoveRow(int index);
    int RegisterTask(DownloadTask *task);
    DownloadTask *FindTask(int key) const;
    // The task of the row (index -1: the running row); null when none.
    DownloadTask *TaskOfRow(int index) const;
    void EraseTask(int key);
    void ClearTasks();
    CDownloadListItem *Row(int index) const;
    // The row whose task has the session key, its index in *index; null when none.
    CDownloadListItem *RowOfSession(int sessionKey, int *index) const;
    void SetRowStatus(CDownloadListItem *row, DownloadTask *task, int status);
    bool CanStart(const DownloadTask &task) const;

    std::map<int, DownloadTask *> m_tasks;
    QMutex m_listMutex;
    bool m_busy = false;
    int m_runningRow = -1;
    int m_timerId = 0;
};

#endif
