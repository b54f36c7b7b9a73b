#ifndef DEVRECORDSEARCHWIDGET_H
#define DEVRECORDSEARCHWIDGET_H

#include "playback/playbackrecords.h"
#include "playback/searchtreeindex.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QSet>
#include <QWidget>

#include <functional>
#include <mutex>
#include <vector>

class QButtonGroup;
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QRadioButton;
class QTimeEdit;
class QTreeWidget;
class QTreeWidgetItem;
class CPictureButton;

// The device record search page of the playback window: a group tree of devices with a check box per channel,
// a day, a start and end time, record or picture search and a record type. Query turns the chosen channels into
// one record query each, filed in the playback-session registry under a new search key, and posts request 402
// for the first; the playback window asks for the next one (PostNextQuery) after each answer, so the channels of
// a run are searched one after another.
//
// The tree, the selection and the Query path live on the GUI thread. PostNextQuery, GetSearchKey, EnableSearch and
// CurrentSearchKey are also called on the result loop while the GUI thread may start a new run: the run and the
// current key are guarded by m_runMutex, and sig_EnableSearch reaches the Query button queued when emitted there.
class CDevRecordSearchWidget : public QWidget
{
    Q_OBJECT
public:
    enum { RoleId = 33, RoleDevice = 34, RoleKind = 35 };
    enum { KindGroup = 0, KindDevice = 1, KindChannel = 2 };
    enum { MaxMultiChannels = 4, MaxRows = 320 };

    explicit CDevRecordSearchWidget(QWidget *parent = nullptr);
    ~CDevRecordSearchWidget() override;

    void AddDevice(int deviceId);
    void RemoveDevice(int deviceId, int groupId);
    void PostNextQuery();
    int GetSearchKey(int index, bool byIndex);
    void EnableSearch(bool enable);
    // entries must have room for four; returns how many were filled.
    int GetTimePlayList(TimePlaybackInfo *entries, int hour, int minute, int second, bool *synchronised);
    int CurrentSearchKey() const;

    int RecordTypeCode() const { return m_recordType; }
    // (device id, channel) of the selected channels, oldest first.
    QList<QPair<int, int>> SelectedChannels() const;

    // Where prompts go (text and title, both translated); a modal TipsDlg unless set.
    typedef std::function<void(const QString &text, const QString &title)> TipShower;
    static void SetTipShower(TipShower shower);

    // The translated name of a channel row: the device's stored name, else "Playback.Channel" and the number.
    static QString ChannelText(int channel, bool namesRead, const struct ChannelNameBlock &names);

signals:
    void sig_EnableSearch(bool enable);
    void sig_PlayeMode(int page = 0);
    void sig_Searched(long deviceId, int channel, QString timeSpan, int source);
    void sig_MultiChecked(bool on);
    void sig_ClearResult();
    void sig_chanelListChange(long deviceId, int channel, QDateTime start, QDateTime end, int searchKey);
    void sig_showSearchResult();

public slots:
    void slot_btnSearch();
    void slot_OnChangeType(int index);
    void slot_btnRecordOrPic(int id);
    void slot_MultiChecked(bool on);
    void slot_OnClickTree(QTreeWidgetItem *item, int column);
    void slot_OnCheckBox(bool checked);
    void slot_refreshChannel(QTreeWidgetItem *deviceItem);
    void slot_chanelListChange(QTreeWidgetItem *item);
    void slot_ShowLastQueryResult();

private:
    struct SelectedChannel
    {
        int deviceId = 0;
        int channel = 0;
        QTreeWidgetItem *item = nullptr;
        QCheckBox *box = nullptr;
    };
    struct SearchRun
    {
        int index = 0;
        std::vector<RecordQuery> queries;
    };

    void BuildForm();
    QTreeWidgetItem *EnsureGroupItem(int groupId, int depth = 0);
    // Deletes item and the items below it, with their devices' boxes and selected channels.
    void DeleteItem(QTreeWidgetItem *item);
    static void DeleteBottomUp(QTreeWidgetItem *item);
    static void CollectDevices(const QTreeWidgetItem *item, QSet<int> *ids);
    void ForgetDevices(const QSet<int> &deviceIds);
    void ClearQueryResults();
    bool ReadSpan();
    bool BuildSingleQuery();
    bool BuildMultiQueries();
    void PostQuery(int index);
    void EmitChannelResults(int deviceId, int channel);
    void ShowTip(const QString &key);
    int SelectedIndexOf(QTreeWidgetItem *item) const;

    // form
    QWidget *m_backwidget = nullptr;
    QGroupBox *m_gpDevice = nullptr;
    QCheckBox *m_checkMulti = nullptr;
    QTreeWidget *m_deviceTree = nullptr;
    QGroupBox *m_group2 = nullptr;
    QLabel *m_lbStartTime = nullptr;
    QLabel *m_lbEndTime = nullptr;
    QTimeEdit *m_timeBeg = nullptr;
    QTimeEdit *m_timeEnd = nullptr;
    QCalendarWidget *m_calendar = nullptr;
    QGroupBox *m_groupBox = nullptr;
    QWidget *m_group3 = nullptr;
    QRadioButton *m_radioRecord = nullptr;
    QRadioButton *m_radioPicture = nullptr;
    QButtonGroup *m_buttonGroup = nullptr;
    QLabel *m_lbtype = nullptr;
    QComboBox *m_cmbsearchtype = nullptr;
    CPictureButton *m_btnSearch = nullptr;
    CPictureButton *m_btnSearchResult = nullptr;

    std::mutex m_selectionMutex;    // a tree click changing the selection list
    mutable std::mutex m_runMutex;  // the run, the single query and the current key
    QDateTime m_start;
    QDateTime m_end;
    QTreeWidgetItem *m_topItem = nullptr;
    SearchTreeIndex m_index;
    int m_recordType = 0;
    bool m_multi = false;
    int m_searchKey = 0;
    int m_pictureMode = 0;
    RecordQuery m_single{};
    SearchRun m_run;
    QList<SelectedChannel> m_selected;
    QMap<QCheckBox *, QPair<int, QTreeWidgetItem *>> m_boxes;
};

#endif
