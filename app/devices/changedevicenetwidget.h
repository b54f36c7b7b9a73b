#ifndef CHANGEDEVICENETWIDGET_H
#define CHANGEDEVICENETWIDGET_H

#include "data/deviceinfo.h"
#include "kovorecords.h"
#include "titledialog.h"

// The small modal form the device add page opens in two ways: to collect
// new network settings and the login password of a device found on the LAN
// (network mode, the default), or, before several found devices are added
// at once, the user name, password and group they all get (group mode).
//
// It checks and sends nothing: after exec() returns 1 the caller reads the
// public members. Run without a parent.
class CChangeDeviceNetWidget : public CTitleDialog
{
    Q_OBJECT
public:
    explicit CChangeDeviceNetWidget(QWidget *parent = nullptr);
    ~CChangeDeviceNetWidget() override;

    void fillFromSearchRow(const SearchRow *row);
    void fillFromDevice(const DEVICE_INFO *device);
    // The group list from rootGroupId down, login user editable, network
    // fields hidden.
    void setGroupMode(int rootGroupId);

    VG_NET_CONFIGURE m_netConfig;
    char m_loginUser[64];
    char m_loginPassword[64];
    int m_groupId = 0;

public slots:
    void slot_onbtnOk();
    void slot_onbtnCancel();

private:
    struct Form;
    void BuildForm();
    void SetTexts();
    // Address and port into m_netConfig and the fields, the account into the
    // login members and their fields, the MAC and the model into the labels.
    void Fill(const QString &address, int port, const char *user, const char *password, const QString &mac,
              int factory);

    Form *m_ui = nullptr;
};

#endif
