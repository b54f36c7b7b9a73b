#ifndef LOCALRECORDSEARCHWIDGET_H
#define LOCALRECORDSEARCHWIDGET_H

#include "playback/playbackrecords.h"
#include "playback/searchtree.h"
#include "playback/searchtreeindex.h"

#include <QDateTime>
#include <QList>
#include <QWidget>

class CPictureButton;
class QButtonGroup;
class QCalendarWidget;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;

// The local record search page of the playback window: one channel from a group tree of devices, a day and a
// span, recordings or pictures and a record type. Query asks the local recording index for the files that still
// exist and hands their rows (a copy; the panel keeps none) to the result list. Once a second it reports the play
// position of the active playback pane while that pane plays a local file. A GUI-thread object.
class CLocalRecordSearchWidget : public QWidget
{
    Q_OBJECT
public:
    enum { RoleId = SearchTree::RoleId, RoleDevice = SearchTree::RoleDevice, RoleKind = SearchTree::RoleKind };
    enum {
        KindGroup = SearchTree::KindGroup,
        KindDevice = SearchTree::KindDevice,
        KindChannel = SearchTree::KindChannel
    };
    enum { ModeRecords = 0, ModePictures = 1, MaxRows = 320, TickMs = 1000, GroupChainLimit = 64 };

    explicit CLocalRecordSearchWidget(QWidget *parent = nullptr);
    ~CLocalRecordSearchWidget() override;

    void AddDevice(long deviceId);
    void RemoveDevice(long deviceId, long groupId);
    void UpdateDevice(long deviceId);

    int RecordTypeCode() const { return m_recordType; }
    int Mode() const { return m_mode; }
    // The query of the last search that passed its checks.
    RecordQuery LastQuery() const { return m_query; }
    // The record-type code of a combo entry in a mode (pictures: 14, 11, 12; recordings: 3, 4, 1, 2).
    static int TypeCode(int mode, int index);

signals:
    void sig_InsertRecords(VG_Record_Result_Info info);
    void sig_Searched(long deviceId, int channel, QString timeSpan, int source);
    void sig_ClearResult();
    void sig_showSearchResult();
    void sig_setWndPose(int pane, ulong position, bool flag);
    void sig_PlayeMode(int page);
    void sig_PlayeMode();
    void sig_Messagebox(QString title, QString text);

public slots:
    void slot_btnSearch();
    void slot_Messagebox(QString title, QString text);
    void slot_btnRecordOrPic(int id);
    void slot_refreshChannel(QTreeWidgetItem *deviceItem);
    void slot_OnChangeType(int index);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void BuildForm();
    void ApplyTexts();
    void FillTypes();
    void BuildTree();
    bool BuildQuery();
    void ClearSearch();
    QTreeWidgetItem *EnsureGroupItem(int groupId, int depth = 0);
    QTreeWidgetItem *FindGroupItem(int groupId) const; // under every top-level item
    QTreeWidgetItem *AddDeviceItem(QTreeWidgetItem *groupItem, int deviceId, const QString &text);
    QTreeWidgetItem *TopEmptyGroup(QTreeWidgetItem *deviceItem) const;
    void RemoveTreeItem(QTreeWidgetItem *item);

    // form
    QWidget *m_backWidget = nullptr;
    QGroupBox *m_gbDevice = nullptr;
    QTreeWidget *m_deviceTree = nullptr;
    QGroupBox *m_gbParam = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QLabel *m_lbStartTime = nullptr;
    QTimeEdit *m_timeBeg = nullptr;
    QLabel *m_lbEndTime = nullptr;
    QTimeEdit *m_timeEnd = nullptr;
    QGroupBox *m_groupBox = nullptr;
    QWidget *m_group3 = nullptr;
    QRadioButton *m_radioRecord = nullptr;
    QRadioButton *m_radioPicture = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    QLabel *m_lbtype = nullptr;
    QComboBox *m_cmbsearchtype = nullptr;
    CPictureButton *m_btnSearchResult = nullptr;
    CPictureButton *m_btnSearch = nullptr;

    QDateTime m_start;
    QDateTime m_end;
    QTreeWidgetItem *m_topItem = nullptr;
    SearchTreeIndex m_index;
    // While the tree is built: its top items, outside the tree until it is whole.
    QList<QTreeWidgetItem *> *m_detachedTops = nullptr;
    int m_recordType = 3;
    int m_mode = ModeRecords;
    RecordQuery m_query{};
    int m_timerId = 0;
};

#endif
