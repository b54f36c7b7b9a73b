#ifndef ALARMLINKAGEPAGE_H
#define ALARMLINKAGEPAGE_H

#include "data/treeiteminfo.h"

#include <QWidget>

class AlarmLinkSource;
class AlarmTypeLink;
struct AlarmLinkPolicy;
class CMyListItem;
class CPictureButton;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QTreeView;

// Edits the linkage of one alarm source per alarm type: which cameras pop up
// in which alarm pane, for how long, with which preset and decoder output,
// and the e-map, capture, sound and recording switches. All edits go to a
// working copy of the source; Save copies it into the source list's copy and
// asks the list to write everything back, Cancel throws the edits away.
class CAlarmLinkagePage : public QWidget
{
    Q_OBJECT
public:
    // Item data role of the table's device and channel cells.
    enum { PolicyKeyRole = 5 };

    explicit CAlarmLinkagePage(QWidget *parent = nullptr);
    ~CAlarmLinkagePage() override;

    // For the owner and the tests: the source shown and its working copy.
    AlarmLinkSource *CurrentSource() const { return m_curSource; }
    AlarmLinkSource *EditSource() const { return m_editSource; }
    AlarmTypeLink *CurrentAction() const { return m_curAction; }
    int CurrentRow() const { return m_curRow; }

signals:
    void sig_saveAlarmSource();
    void sig_sendBackProgressInfo(int);

public slots:
    void slot_ShowCurrentAlarmLinkInfo(int selected, CMyListItem *item);
    void slot_ShowAlarmPage(bool show);
    void slot_updateDecoder();
    void slot_AlarmTypeChanged(int index);
    void slot_selectAlarmTypeChanged(int index);
    void slot_CellClicked(int row, int column);
    void slot_ClickDeviceTree(const QModelIndex &index);
    void slot_DbClickDeviceTree(const QModelIndex &index);
    void slot_btnAdd();
    void slot_DelbtnClicked();
    void slot_wndnoChanged(int index);
    void slot_stayTimeChanged(const QString &text);
    void slot_presetChanged(int index);
    void slot_decoderChanged(int index);
    void slot_decoderActived(int index);
    void slot_decoderChannelChanged(int index);
    void slot_stateChanged();
    void slot_btnSave();
    void slot_btnCancel();

private:
    void BuildForm();
    void InitTexts();
    void ApplySkin();
    void ApplySideLayout();
    void InitTable();
    void InitCombos();
    void MakeConnections();
    void RefreshAlarmType();
    void AddPolicyRow(const AlarmLinkPolicy &policy, const QString &deviceName);
    // True with the field's seconds when an add accepts them; prompts otherwise.
    bool CheckStayTime(int *seconds);
    // The policy of the row being edited; false when there is none.
    bool EditedPolicy(AlarmLinkPolicy *policy) const;
    void StorePolicy(const AlarmLinkPolicy &policy);
    QString DecoderLinkText(int decoder, int decoderChannel) const;
    void ForgetSource();

    // Form
    QWidget *m_widgetAlarmType = nullptr;
    QLabel *m_lbAlarmType = nullptr;
    QComboBox *m_cmbAlarmType = nullptr;
    QWidget *m_widgetLeft = nullptr;
    QTableWidget *m_tableAlarm = nullptr;
    QFrame *frame = nullptr;
    QLabel *m_lbLinkChannle = nullptr;
    QLabel *m_lbLinkParam = nullptr;
    QLabel *m_lbStayTime = nullptr;
    QLineEdit *m_editStayTime = nullptr;
    QLabel *m_lbPreset = nullptr;
    QComboBox *m_spPreset = nullptr;
    QLabel *m_lbWndNo = nullptr;
    QComboBox *m_cmbWndNo = nullptr;
    QGroupBox *linkWall = nullptr;
    QLabel *m_lbLinkWall = nullptr;
    QLabel *m_lbDecorde = nullptr;
    QComboBox *m_cmbDecoder = nullptr;
    QLabel *m_lbDecChannel = nullptr;
    QComboBox *m_cmbDecoderChannel = nullptr;
    QGroupBox *m_groupBoxLinkSave = nullptr;
    QLabel *m_lbLinkStore = nullptr;
    QCheckBox *m_ckLinkSave = nullptr;
    QLabel *m_lbtimeBeforeAlarm = nullptr;
    QComboBox *m_cmbTimeBefore = nullptr;
    QLabel *m_lbTimeAfterAlarm = nullptr;
    QComboBox *m_cmbTimeAfter = nullptr;
    QGroupBox *m_groupBoxAlarmReport = nullptr;
    QLabel *m_lbAlarmReport = nullptr;
    CPictureButton *m_btnEmap = nullptr;
    CPictureButton *m_btnAlarmCap = nullptr;
    CPictureButton *m_btnSound = nullptr;
    QWidget *m_widgetRight = nullptr;
    QTreeView *m_treeDevice = nullptr;
    QWidget *m_widgetLink = nullptr;
    CPictureButton *m_btnSave = nullptr;
    CPictureButton *m_btnCancel = nullptr;

    // State
    AlarmLinkSource *m_curSource = nullptr;  // the list's; written only by Save
    AlarmLinkSource *m_editSource = nullptr; // the working copy, owned here
    AlarmTypeLink *m_curAction = nullptr;    // inside m_editSource
    // A copy of the node last clicked: the tree may drop its record meanwhile.
    Tree_Item_Node m_treeNode{};
    bool m_hasTreeNode = false;
    int m_curRow = -1;
    bool m_sourceShown = false;
};

#endif
