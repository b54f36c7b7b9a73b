#ifndef TVWALLPAGE_H
#define TVWALLPAGE_H

#include "editmode.h"
#include "data/treeiteminfo.h"

#include <QModelIndex>
#include <QWidget>

#include <memory>

class CMyTreeForChTour;
class CPictureButton;
class CTVWall;
class QComboBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QStackedWidget;
class QTreeWidgetItem;

// The right-hand page of the TV-wall section: the wall view and, in tour editing, the side pages that read, edit
// and write one decoder output's configuration (command 49's block) through the configuration controller: the
// output's settings and its tour of remote channels, and one remote channel of that tour.
//
// The block is lent to the configuration module by token: the module copies answers into it and requests out of
// it under LentBufferMutex, and the page reads and edits it under the same lock, only in its slots.
class CTVWallPage : public QWidget
{
    Q_OBJECT
public:
    enum : int {
        BlockSize = 219908,
        RecordSize = 6872,
        EntrySize = 212,
        MaxEntries = 32,
        MaxChannels = 32
    };

    explicit CTVWallPage(QWidget *parent = nullptr);
    ~CTVWallPage() override;

    CTVWall *wall() const { return m_TVWall; }
    CMyTreeForChTour *tourList() const { return m_treeChannelList; }
    // The channel block (tests fill it as a decoder would and read what Apply sends).
    unsigned char *block() { return m_block.get(); }
    int focusedDecoder() const { return m_focusedDecoder; }
    int focusedChannel() const { return m_focusedChannel; }
    int editedEntry() const { return m_editedEntry; }

public slots:
    void changeEditMode(EDITMODE mode);
    void changeFocusedChannel(int decoderId, int channel);
    void deviceLogined(long deviceId);
    void updateDigiChTour(bool ok);
    void digiChTourCfgSeted(bool ok);
    void refreshDecodeScreenDiv(ulong decoderId);
    void screenNumChanged(ulong decoderId, int division);
    void onDropEvent(Tree_Item_Node *node);
    void OnTreeItemClicked(QTreeWidgetItem *item, int column);
    void onLinkModeChanged(int index);
    void onRomoteChannelModeUI(const QModelIndex &index);
    void onRomoteDeviceSelected(int index);
    void on_m_saveBtn_clicked();
    void on_m_cancelBtn_clicked();
    void on_m_applyBtn_clicked();
    void on_m_tourCancelBtn_clicked();
    void on_m_determineBtn_clicked();
    void on_m_remoteCancelBtn_clicked();

signals:
    void updateDecorderSetting();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // Form (tvwallpageform.cpp).
    void setupUi();
    void setupSidePage();
    void setupRemotePage();
    void applySkin();
    void applyTranslations();
    void initChoices();
    void showLayoutControls();
    void showTourControls();
    // First side page.
    void resetChannelForm();
    void showChannelSettings();
    void addTourRow(int entry);
    void labelScreens();
    // Second side page (tvwallpageremote.cpp).
    void clearRemoteForm();
    void storeRemoteForm();
    void fillRemoteDevices();
    // The focused channel's record and its entries; null outside the block.
    unsigned char *record(int channel);
    unsigned char *entry(int channel, int index);
    // The focused record's entry count, clamped to the entries a record holds.
    int entryCount();
    void readFocusedChannel();
    void prompt(const QString &key, const QString &titleKey);

    std::unique_ptr<unsigned char[]> m_block;
    int m_focusedDecoder = -1;
    int m_focusedChannel = 0;
    int m_editedEntry = -1;

    CTVWall *m_TVWall = nullptr;
    QWidget *m_top = nullptr;
    QWidget *m_bottom = nullptr;
    QStackedWidget *m_rightStack = nullptr;
    QWidget *m_stackpage1 = nullptr;
    QWidget *m_stackpage2 = nullptr;
    CPictureButton *m_saveBtn = nullptr;
    CPictureButton *m_cancelBtn = nullptr;
    // First side page.
    QLabel *m_lbtagetChannel = nullptr;
    QLabel *m_lbEnable = nullptr;
    CPictureButton *m_checkable = nullptr;
    QLabel *m_lbDecodePolicy = nullptr;
    QComboBox *m_cbDecodePolicy = nullptr;
    QLabel *m_lbAVDecode = nullptr;
    QComboBox *m_cbAVDecode = nullptr;
    QLabel *m_lbLinkMode = nullptr;
    QComboBox *m_cbLinkMode = nullptr;
    QLabel *m_lbCfgNum = nullptr;
    QLineEdit *m_leCfgNum = nullptr;
    QLabel *m_lbStayTime = nullptr;
    QSpinBox *m_spStayTime = nullptr;
    QLabel *m_lbChannelList = nullptr;
    CMyTreeForChTour *m_treeChannelList = nullptr;
    CPictureButton *m_applyBtn = nullptr;
    CPictureButton *m_tourCancelBtn = nullptr;
    // Second side page.
    QLabel *m_lbRemotCfg = nullptr;
    QLabel *m_lbCfgName = nullptr;
    QLineEdit *m_leCfgName = nullptr;
    QLabel *m_lbDevType = nullptr;
    QComboBox *m_cbDevType = nullptr;
    QLabel *m_lbRmDev = nullptr;
    QComboBox *m_cbRmDev = nullptr;
    QLabel *m_lbIP = nullptr;
    QLineEdit *m_leIP = nullptr;
    QLabel *m_lbPort = nullptr;
    QLineEdit *m_lePort = nullptr;
    QLabel *m_lbRmChannel = nullptr;
    QComboBox *m_cbRmChannel = nullptr;
    QLabel *m_lbStreamType = nullptr;
    QComboBox *m_cbStreamType = nullptr;
    QLabel *m_lbProtocol = nullptr;
    QComboBox *m_cbProtocol = nullptr;
    QLabel *m_lbPreset = nullptr;
    QLineEdit *m_lePreset = nullptr;
    CPictureButton *m_presetEnable = nullptr;
    QLabel *m_lbUserName = nullptr;
    QLineEdit *m_leUserName = nullptr;
    QLabel *m_lbPassword = nullptr;
    QLineEdit *m_lePassword = nullptr;
    CPictureButton *m_determineBtn = nullptr;
    CPictureButton *m_remoteCancelBtn = nullptr;
};

#endif
