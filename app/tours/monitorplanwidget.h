#ifndef MONITORPLANWIDGET_H
#define MONITORPLANWIDGET_H

#include <QList>
#include <QMap>
#include <QWidget>

class CMonitorPlanTable;
class CMyCtrlTable;
class CMyFilterTreeView;
class CMyListItem;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSortFilterProxyModel;
class QSpinBox;
class QTabBar;
class QVBoxLayout;
class XMLTask;

// The tour editor: name, window count, and per window the channels with
// their stay times and stream types. It edits the copy held by the tour
// list's selected entry; saving stores that copy in the monitor scheme,
// writes MonitorScheme.xml and logs the change. While the edited task is
// the running tour its tables refuse changes and saving is refused.
class CMonitorPlanWidget : public QWidget
{
    Q_OBJECT

public:
    enum { MAX_TABLES = 16 };

    explicit CMonitorPlanWidget(QWidget *parent = nullptr);
    ~CMonitorPlanWidget() override;

    // hours * 3600 + minutes * 60 + seconds, in decimal.
    QString StayTimeText() const;
    // 1 main stream, 2 sub stream.
    int StreamTypeValue() const;

    bool SaveCurrent();
    void LoadTask(bool isNew, XMLTask *task);
    void ClearTables();
    void CollectTables(XMLTask *task);
    void RefreshTables(int count);

    XMLTask *EditedTask() const { return m_task; }
    bool IsNew() const { return m_isNew; }
    int WindowCount() const { return m_wndCount; }
    bool IsEditable() const { return m_editable; }
    QTabBar *TabBar() const { return m_tabBar; }
    CMyCtrlTable *AllWindowsTable() const { return m_allTable; }
    CMyCtrlTable *CurrentTable() const { return m_currentTable; }
    // Window n's table (1-based), null when not made yet.
    CMonitorPlanTable *WindowTable(int n) const;
    int WindowTableCount() const { return m_tables.size(); }
    CMyFilterTreeView *TreeView() const { return m_treeView; }

signals:
    void taskNameChanged(const QString &name);
    void saveAll();

public slots:
    void changeWndNum(const QString &text);
    void changeCurrentWnd(int index);
    void newTaskCreated();
    void changeCurrentTask(CMyListItem *entry);
    void onHourMinSpanEdited();
    void on_OKBtn_clicked();
    void slot_tableWndShow(CMonitorPlanTable *table);
    void slot_updateTempTask();
    void on_clearBtn_clicked();
    void on_saveAllBtn_clicked();
    void RefreshAllPlanTable();

private:
    void BuildForm();
    void InitTables();
    CMonitorPlanTable *MakeWindowTable();
    void ApplyTexts();
    void ApplySkin();

    // Form.
    QLabel *m_lbPlanName = nullptr;
    QLineEdit *m_taskNameEdit = nullptr;
    QLabel *m_lbWndNum = nullptr;
    QComboBox *m_wndNumComboBox = nullptr;
    QLabel *m_lbStreamType = nullptr;
    QComboBox *m_streamTypeComboBox = nullptr;
    QLabel *m_lbStayTime = nullptr;
    QSpinBox *m_hourSpin = nullptr;
    QLabel *m_lbHour = nullptr;
    QSpinBox *m_minSpin = nullptr;
    QLabel *m_lbMinute = nullptr;
    QSpinBox *m_secSpin = nullptr;
    QLabel *m_lbSecond = nullptr;
    CMyFilterTreeView *m_treeView = nullptr;
    QPushButton *m_addCameraBtn = nullptr;
    QPushButton *m_saveAllBtn = nullptr;
    QPushButton *m_okBtn = nullptr;
    QPushButton *m_clearBtn = nullptr;
    QWidget *m_top = nullptr;
    QWidget *m_center = nullptr;
    QWidget *m_right = nullptr;
    QWidget *m_bottom = nullptr;
    QHBoxLayout *m_mainRow = nullptr;
    QHBoxLayout *m_tabBarLayout = nullptr;
    QVBoxLayout *m_centerLayout = nullptr;

    QTabBar *m_tabBar = nullptr;
    CMyCtrlTable *m_currentTable = nullptr;
    CMyCtrlTable *m_allTable = nullptr;
    QList<CMonitorPlanTable *> m_tables;
    QMap<int, int> m_allRowIds; // window number -> its row in the all-windows table
    QSortFilterProxyModel *m_deviceProxy = nullptr;
    XMLTask *m_task = nullptr; // the selected entry's copy, owned by the list
    bool m_isNew = false;
    int m_wndCount = 1;
    bool m_editable = true;
};

#endif
