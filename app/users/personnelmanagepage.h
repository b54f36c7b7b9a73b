#ifndef PERSONNELMANAGEPAGE_H
#define PERSONNELMANAGEPAGE_H

#include <QMap>
#include <QModelIndex>
#include <QWidget>

#include <memory>

class CMyToolBox;
class CPictureButton;
class CUserInfoWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QScrollArea;
class QStandardItem;
class QToolButton;
class QTreeView;
class QVBoxLayout;
class XMLDeviceInfo;
struct TreeItemInfo;

// The administrator's user management page: one card per user of the user
// list (highest id first), an editor to add a user or change an existing
// one's password, phone, picture, rights and devices, and deletion. Devices
// are chosen by ticking the shared CUserDeviceModel tree. Every change goes
// to the user's folder below ../User, to userlist.xml and to the operation
// log; a change that does not reach the disk is reported and leaves the
// list and the cards as they were.
class CPersonnelManagePage : public QWidget
{
    Q_OBJECT
public:
    explicit CPersonnelManagePage(QWidget *parent = nullptr);
    ~CPersonnelManagePage() override;

    // Removes a user's folder with everything in it: only a direct child of
    // root whose name is ASCII letters and digits; links are removed, never
    // followed. True when nothing of it is left.
    static bool DeleteUserFolder(const QString &root, const QString &name);
    // Removes what path names without following a link; true when it is gone.
    static bool DeleteDirectory(const QString &path);

    // The cards in list order (top first) and the selected one.
    QList<CUserInfoWidget *> Cards() const;
    CUserInfoWidget *ActiveCard() const { return m_activeCard; }
    CUserInfoWidget *EditCard() const { return m_editCard; }

signals:
    void sig_SingleDevice(long deviceId, bool unchecked);
    // The user list changed (or a deletion was asked about): the alarm
    // notice window refills its user filter from it.
    void sig_RefillUserFilter();

public slots:
    void SetUIWidget(int mode);
    void slot_OnBtnAdd();
    void slot_OnBtdDel();
    void slot_OnBtnEdit();
    void slot_OnBtnOK();
    void slot_OnBtnCancel();
    void slot_OnBtnUpdate() {}
    void slot_OnClickTree(const QModelIndex &index);
    void slot_activeWidger(CUserInfoWidget *card);
    void slot_OnBtnEdit2();

private:
    struct Form;

    void ApplySkin();
    void InitTexts();
    void LoadUserList();
    void AddUserCard(CUserInfoWidget *card);
    void CheckUserDevices(XMLDeviceInfo &store);
    void FollowCheckState(QStandardItem *item);
    int RightsWord() const;
    void ShowPicture(const QString &path);
    void CloseEditor(int mode);
    bool PasswordsAgree();
    // Password, phone, picture and rights of the editor's record, from the form.
    bool FillEditorRecord();
    [[nodiscard]] bool StoreNewUser();
    [[nodiscard]] bool StoreEditedUser();
    void PostLogLine(const char *key, const QString &name);


    Form *m_ui;
    CMyToolBox *m_toolBox = nullptr;
    QScrollArea *m_userListArea = nullptr;
    QVBoxLayout *m_userListLayout = nullptr;
    CUserInfoWidget *m_editCard = nullptr;
    CUserInfoWidget *m_activeCard = nullptr;
    TreeItemInfo *m_clickedNode = nullptr;
    // The last tick seen per tree item, by the item's serial number, so
    // that a new item never takes over a removed one's.
    QMap<qlonglong, int> m_checkStates;
    QString m_picturePath;
    int m_editMode = 0;
};

#endif
