#ifndef DEVICEINFOPAGE_H
#define DEVICEINFOPAGE_H

#include "devicerelays.h"
#include "titledialog.h"

class QComboBox;
class QLabel;
class QLineEdit;
class CPictureButton;

// The modal dialog that adds a device by hand, adds one found on the LAN or
// changes the local record of a stored device. It stores the record through
// the main window's add or update and files an operation-log line; the
// device's login is the main window's business.
//
// Run without a parent: setDeviceInfo, then exec(); after 1 the caller may
// read m_pDevInfo, the record as it was handed on (ID 0 in the add modes).
class DeviceInfoPage : public CTitleDialog
{
    Q_OBJECT
public:
    enum Mode { EditMode = 0, AddNewMode = 1, AddFoundMode = 2 };

    explicit DeviceInfoPage(QWidget *parent = nullptr);
    ~DeviceInfoPage() override;

    void SetRelays(const CDeviceRelays &relays) { m_relays = relays; }
    // No record: add a new device; a record and found: add that found
    // device; a record and not found: edit that stored device. The record
    // is copied.
    void setDeviceInfo(int rootGroupId, const DEVICE_INFO *record, bool found);
    int Mode() const { return m_mode; }

    DEVICE_INFO *m_pDevInfo = nullptr;

public slots:
    void onOkClicked();
    void onCancelClicked();
    void slot_onCmbDevModel(int index);
    void slot_OnChangeLoginType(int index);

private:
    struct Form;
    void BuildForm();
    void FillLists();
    void fillGroupCombo(int groupId, QComboBox *list, bool clear);
    void Prompt(const char *key);
    // The record from the form into m_pDevInfo; false when the edited device
    // is gone.
    bool BuildRecord(int kind);
    QString LogText(int kind) const;

    // What an edit's form showed at its opening: a field the user left as it
    // was keeps the stored value at OK, which another program's change
    // merged in meanwhile may have changed.
    struct Shown
    {
        QString name, address, mac, user, password, port;
        int devType = 0;
        int factory = 0;
    };
    Shown m_shown;
    Form *m_ui = nullptr;
    CDeviceRelays m_relays;
    int m_rootGroupId = 0;
    int m_mode = EditMode;
};

#endif
