#ifndef STOREPLANPAGE_H
#define STOREPLANPAGE_H

#include <QList>
#include <QModelIndex>
#include <QMultiHash>
#include <QWidget>

class CCameraItem;
class CMyFilterTreeView;
class CStorePlanTable;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

// The recording and backup plan page: the channels the backup program
// records (picked from the device tree) and its week schedule. Saving
// writes the user's backup.xml and backupPeriod.xml, offers the backup
// program a restart and writes a line to the operation log.
class CStorePlanPage : public QWidget
{
    Q_OBJECT
public:
    // Item data roles of the camera list's items.
    enum { DeviceIdRole = 33, ChannelRole = 34 };

    struct AppliedChannel
    {
        int deviceId;
        int channel;     // from 0
        int channelType; // 2 video channel, 3 alarm port
    };

    explicit CStorePlanPage(QWidget *parent = nullptr);
    ~CStorePlanPage() override;

    // Wires the page to the main window: sig_SendBackUpProgressInfo to its
    // slot_SendBackUpProgress(int), its sig_UpdateDevice(long) to
    // slot_UpdateDevice. What the window does not offer stays unconnected;
    // null connects nothing. The constructor passes g_MainWidget.
    void ConnectMainWindow(QObject *mainWindow);

    // Shows the stored plan again, dropping what was not saved.
    void LoadPlan();
    bool IsChannelAdded(int deviceId, int channel) const;
    QList<AppliedChannel> AppliedChannels() const { return m_applied; }
    CStorePlanTable *Table() const { return m_table; }
    CMyFilterTreeView *DeviceTree() const { return m_TreeDevice; }
    QListWidget *CameraList() const { return m_CameraList; }
    // The row shown in the camera list's item, or null.
    CCameraItem *Row(QListWidgetItem *item) const;

signals:
    // A backup-program command for the main window; 4 asks for a restart.
    void sig_SendBackUpProgressInfo(int code);

public slots:
    void on_addCamera_clicked();
    void slot_DbClickDeviceTree(const QModelIndex &index);
    void slot_ClickDeviceTree(const QModelIndex &index);
    void slot_SaveStoragePlan();
    void slot_CancelStoragePlan();
    void slot_deleteChannel(QListWidgetItem *item);
    void slot_UpdateDevice(long deviceId);

private:
    void BuildForm();
    void ApplySkin();
    void SetTexts();
    void LoadWeek();
    void SaveWeek();
    void AddRow(int deviceId, int channel, const QString &deviceText);
    // The stored files that did not load go aside before they are
    // replaced; adds the names they got. One that cannot be moved stays,
    // and its store's Save then fails.
    void SetUnreadFilesAside(QStringList *asideNames);
    int Ask(const QString &key, bool withCancel);

    QGridLayout *m_grid = nullptr;
    QWidget *m_center = nullptr;
    QWidget *m_search = nullptr;
    QWidget *m_bottom = nullptr;
    CMyFilterTreeView *m_TreeDevice = nullptr;
    QToolButton *m_addCamera = nullptr;
    QLabel *m_lbRecordPlanTime = nullptr;
    QLabel *m_lbCamersApply = nullptr;
    QListWidget *m_CameraList = nullptr;
    QPushButton *m_btnSavePlan = nullptr;
    QPushButton *m_btnCancel = nullptr;
    QLabel *m_lbAlarmRdTime = nullptr;
    QLineEdit *m_EditAlarmPacketTime = nullptr;
    QLabel *m_lbPackInterval = nullptr;
    QComboBox *m_cmbPlanPackettime = nullptr;
    QCheckBox *m_ckbOverWrite = nullptr;

    CStorePlanTable *m_table = nullptr;
    // The tree node last clicked: kind (0 group, 1 device, 2 channel), device and channel.
    bool m_hasSelection = false;
    int m_selectedKind = 0;
    int m_selectedDevice = 0;
    int m_selectedChannel = 0;
    QList<AppliedChannel> m_applied;
    QMultiHash<int, QListWidgetItem *> m_rows; // camera rows by device id
};

#endif
