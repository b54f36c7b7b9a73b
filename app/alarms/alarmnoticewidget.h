#ifndef ALARMNOTICEWIDGET_H
#define ALARMNOTICEWIDGET_H

#include "core/appcontext.h"
#include "core/mythread.h"
#include "widgets/titledialog.h"

#include <QList>
#include <QString>

#include <mutex>

class QButtonGroup;
class QComboBox;
class QDate;
class QDateTimeEdit;
class QLabel;
class QRadioButton;
class QTableWidget;
class QToolButton;
class QWidget;
class CPictureButton;

// The alarm list window: every alarm and operation notice since the start,
// sorted into five categories and written to the log database, and in the
// sixth category a search over the alarm and operation logs.
//
// The lists keep pool record ids; every read of a record goes through the
// pool's copy and flag calls, so a record the pool has handed out again
// (under a new id) is never mistaken for the one listed.
class CAlarmNoticeWidget : public CTitleDialog
{
    Q_OBJECT
public:
    // A notice of the system-information list.
    struct SysInfoItem
    {
        int id = 0;
        qint64 time = 0;
        char text[256] = {}; // UTF-8, NUL-terminated
    };
    enum { PruneAt = 500, PruneCount = 250, MaxLiveRows = 1000, SearchLimit = 200 };

    explicit CAlarmNoticeWidget(QWidget *parent = nullptr);
    ~CAlarmNoticeWidget() override;

    static QString AlarmTypeText(int alarmType);
    void FillUserFilter();
    int FindDeviceIndex(long id) const;

    // The live description of an alarm; empty when the device is unknown.
    static QString AlarmDescription(const AlarmPoolRecord &record);

    // For tests and the benchmark.
    QTableWidget *Table() const { return m_tableAlarm; }
    int Category() const { return m_category; }
    int AlarmCount();
    int SysInfoCount();
    QList<int> AlarmIds();
    QList<int> SysInfoIds();
    void WaitForPurge() { m_purgeThread.wait(); }
    bool PurgeRunning() const { return m_purgeThread.isRunning(); }
    int SearchAlarmLog();
    int SearchOperationLog();

public slots:
    void slot_InsertOneAlarmToTalbe(long id);
    void slot_CellClicked(int row, int column);
    void slot_ChangeBtnSelect(int id);
    void slot_btnSearchClicked();
    void slot_btnSearchInfo(int id);
    void slot_addDevice(long id);
    void slot_delDevice(long id, long unused);
    void slot_UpDateDevice(long id);
    void slot_cmbDevChange(int index);
    void slot_cmgTypeChange(int index);
    void slot_InsertOneSysInfo(long id, QString text);

protected:
    void showEvent(QShowEvent *event) override;

private slots:
    void slot_DayChanged(const QDate &previous, const QDate &today);

private:
    static int PurgeThreadProc(void *arg);
    void PurgeLists();
    void PurgeAlarmList();
    void PurgeSysInfoList();
    void StartPurgeIfDue(int listSize);
    void ShowCategory(int category);
    void InsertAlarmRow(const AlarmPoolRecord &record, const QString &description);
    // A row on top: the time with the record id, the text; red until handled.
    // fault: shown red until handled (an alarm, a failure); a notice that tells a success is not.
    void InsertRecordRow(int id, qint64 time, bool handled, const QString &text, bool fault = true);
    void LimitLiveRows();
    void BuildForm();
    void SetUpSearchPanel();
    // The search span of a whole day, 00:00:00 to 23:59:59.
    void SetDaySpan(const QDate &day);
    void FillDeviceList();
    void FillChannelList(int deviceId, int alarmType);
    void RefillChannelsForSelectedDevice();
    void UpdateChannelVisibility();
    void Prompt(const char *key);

    // The form (its widgets belong to the window).
    QWidget *m_form = nullptr;
    QWidget *topWiget = nullptr;
    QToolButton *m_btnDyDetect = nullptr;
    QToolButton *m_btnOutAlarm = nullptr;
    QToolButton *m_btnvideoLose = nullptr;
    QToolButton *m_btnOtherAlarm = nullptr;
    QToolButton *m_btnSysInfo = nullptr;
    QToolButton *m_btnSearch = nullptr;
    QWidget *widget_2 = nullptr;
    QRadioButton *m_radioAlarm = nullptr;
    QRadioButton *m_radioOperate = nullptr;
    CPictureButton *m_btSearch = nullptr;
    QLabel *m_lbUser = nullptr;
    QComboBox *m_cmbUser = nullptr;
    QLabel *m_lbAlarmType = nullptr;
    QComboBox *m_cmbAlarmType = nullptr;
    QLabel *m_lbDevice = nullptr;
    QComboBox *m_cmbDevice = nullptr;
    QLabel *m_lbChannel = nullptr;
    QComboBox *m_cmbChannel = nullptr;
    QLabel *m_lbStartTime = nullptr;
    QDateTimeEdit *m_timeBeg = nullptr;
    QLabel *m_lbEndTime = nullptr;
    QDateTimeEdit *m_timeEnd = nullptr;
    QTableWidget *m_tableAlarm = nullptr;
    QWidget *widget_3 = nullptr;
    QButtonGroup *m_categoryGroup = nullptr;
    QButtonGroup *m_radioGroup = nullptr;

    CMyThread m_purgeThread;
    // std locks, so that ThreadSanitizer sees the prune thread's hand-overs.
    std::mutex m_alarmListMutex;
    QList<int> m_alarmList; // record ids, oldest first
    std::mutex m_sysInfoListMutex;
    QList<SysInfoItem> m_sysInfoList; // oldest first

    int m_category = 0;
    int m_searchKind = 0;
    int m_channelAlarmType = 0;
};

#endif
