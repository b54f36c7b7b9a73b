#ifndef USERINFOWIDGET_H
#define USERINFOWIDGET_H

#include "data/deviceinfo.h"
#include "data/xmluserinfo.h"

#include <QFrame>

#include <map>
#include <memory>

class CElasticWnd;
class QLabel;
class QTableWidget;
class XMLDeviceInfo;

// One user's card on the user management page: picture, name, type, rights
// and phone above a foldable table of the devices the user may use. The card
// keeps its own copy of the user's record and a device store (data.xml),
// which it may share with another card: the store, and so its document,
// lives as long as any card holds it.
class CUserInfoWidget : public QFrame
{
    Q_OBJECT
public:
    explicit CUserInfoWidget(bool locked, QWidget *parent = nullptr);
    ~CUserInfoWidget() override;

    // Copies the record; the view is refreshed only by RefreshInfo.
    void SetUserInfo(const CXmlUserInfo &info);
    void RefreshInfo();
    // Connects sig_activeWidger to the page's slot_activeWidger, once.
    void SetOwnerPage(QObject *page);
    void SetActive(bool active);
    bool IsActive() const;

    // Writes userinfo.xml into <program folder>/../User/<UserName>/ (made
    // when missing). For a system manager the remembered login password
    // follows, but only while it is remembered for this very user.
    // 0; -1 a name that is not ASCII letters and digits; -2 the folder or
    // the file could not be written.
    [[nodiscard]] int SaveUserInfo();
    // Shares the other card's (or the page's) store and refreshes.
    void SetDeviceStore(const std::shared_ptr<XMLDeviceInfo> &store);
    std::shared_ptr<XMLDeviceInfo> DeviceStore() const { return m_deviceStore; }
    void LoadDeviceFile(const QString &path);
    void ReloadDeviceFile(const QString &path);
    // Writes the table's devices, ascending id, into the store's document:
    // a new user's at <user folder>/data.xml, otherwise at the store's path.
    // 0 (also for a new user with no device, who gets no file); -1 a name
    // that is not valid; otherwise the store's save result.
    [[nodiscard]] int SaveDevices(bool newUser);

    // The shown device ids, ascending.
    QList<long> DeviceIds() const;
    // The rights word as the card's text: bits 0-7, translated.
    static QString RightsText(int power);
    static QString TypeText(int type);
    // A zero-terminated UTF-8 field of a record.
    static QString FieldText(const char *field, size_t width);
    // <program folder>/../User
    static QString UserRoot();

    CXmlUserInfo m_userInfo;

signals:
    void sig_activeWidger(CUserInfoWidget *card);

public slots:
    void slot_SingleDevice(long deviceId, bool remove);
    void slot_activeWidget();
    void slot_AllDevice(bool, int) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildForm();
    void AddDeviceRow(const DEVICE_INFO &device);
    void RemoveDeviceRow(long id);
    void ShowPicture();

    bool m_locked;
    std::shared_ptr<XMLDeviceInfo> m_deviceStore;
    std::map<long, DEVICE_INFO> m_rows;
    CElasticWnd *m_section = nullptr;
    QObject *m_ownerPage = nullptr;

    QWidget *m_baseInfoWidget = nullptr;
    QLabel *m_lbPicture = nullptr;
    QLabel *m_lbUserName = nullptr;
    QLabel *m_lbNameType = nullptr;
    QLabel *m_lbPower = nullptr;
    QLabel *m_lbPhone = nullptr;
    QTableWidget *m_tableDevice = nullptr;
};

#endif
