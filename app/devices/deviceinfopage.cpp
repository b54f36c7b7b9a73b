/*
 * Runs the dialog that adds a device typed in by hand, adds one found by the search, or edits a
 * stored one. The constructor builds the form and fills the lists; the caller then hands over the
 * relays and calls setDeviceInfo, which sets the mode that steers the later steps, before showing
 * the dialog. On OK the fields are checked, BuildRecord moves them into the dialog's own record,
 * and the relays store it. The dialog closes with success only after the store has returned 0. For
 * edits, m_shown keeps the texts as first displayed, so that only what the user changed is
 * written.
 */
#include "deviceinfopage.h"

#include "devicedefaults.h"
#include "devicelists.h"
#include "devicetexts.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "core/operationlog.h"
#include "data/datamanager.h"
#include "picturebutton.h"
#include "tipsdlg.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <vector>

using DeviceUi::FieldText;
using DeviceUi::Named;
using DeviceUi::Tr;

namespace {

// Kinds reached through a server or P2P carry their cloud id in Adress.
bool IsCloudKind(int kind)
{
    // Kind 2 is not among them, although onOkClicked asks for the same field as for these.
    return kind >= 3 && kind <= 5;
}

// The entry's data as an int, or fallback when the list has no current entry.
int CurrentData(const QComboBox *list, int fallback)
{
    return list->currentIndex() < 0 ? fallback : int(list->currentData().toLongLong());
}

// The group the user chose, by the name the list showed: another program's addition merged in while the page was
// open may have moved that group to another id (and given its old id to their group). Names of groups are one each.
int ChosenGroup(const QComboBox *list, int rootId)
{
    const int id = CurrentData(list, 0);
    // Without a current entry there is no name to compare, and the id is 0.
    if (list->currentIndex() < 0)
        return id;
    const QString name = list->currentText();
    GroupEntry stored;
    // The id is kept while it still bears the chosen name. The length is bounded by the field,
    // because a name may fill it without a terminator.
    if (CDataManager::GetInstance()->GetGroup(id, &stored) == 0
        && QString::fromUtf8(stored.Name, int(qstrnlen(stored.Name, sizeof stored.Name))) == name)
        return id;
    // Reads the groups again and searches by name. Say "Hall" was chosen as id 7, and a merge
    // moved it to 9 and gave 7 to "Gate": the names differ, the fresh list has "Hall" at 9, and 9
    // is returned. If the name is gone altogether, the old id is used.
    QComboBox now;
    DeviceUi::FillGroupList(rootId, &now);
    const int at = now.findText(name, Qt::MatchExactly);
    return at < 0 ? id : int(now.itemData(at).toLongLong());
}

// The width counts bytes of UTF-8, while the limits of the input fields count characters: a name
// of 16 characters can need up to 48 bytes.
void SetField(char *field, size_t width, const QString &text)
{
    DEVICE_INFO::SetText(field, width, text.toUtf8().constData());
}

} // namespace

// Holds plain pointers, so deleting it frees no widget. The widgets go with their Qt parents.
struct DeviceInfoPage::Form
{
    QWidget *form = nullptr;
    QWidget *uponWidget = nullptr;
    QGridLayout *grid = nullptr;
    QLabel *labeldevname = nullptr;
    QLabel *labelGroupName = nullptr;
    QLabel *labelmodel = nullptr;
    QLabel *labeldevtype = nullptr;
    QLabel *labeldevlogintype = nullptr;
    QLabel *labemac_serial = nullptr;
    QLabel *labeldevip = nullptr;
    QLabel *labeldevport = nullptr;
    QLabel *labeldevusername = nullptr;
    QLabel *labeldevpwd = nullptr;
    QLineEdit *m_devName = nullptr;
    QComboBox *m_cmbGroupName = nullptr;
    QComboBox *m_cmbDevModel = nullptr;
    QComboBox *m_cmbDevType = nullptr;
    QComboBox *m_cmbLoginType = nullptr;
    QLineEdit *m_macAdd = nullptr;
    QLineEdit *m_devIp = nullptr;
    QLineEdit *m_devPort = nullptr;
    QLineEdit *m_userName = nullptr;
    QLineEdit *m_passWord = nullptr;
    QWidget *widgetdown = nullptr;
    CPictureButton *m_btnSave = nullptr;
    CPictureButton *m_btnCancel = nullptr;
};

namespace {

QLineEdit *Edit(QWidget *parent, const char *name, int maxLength)
{
    QLineEdit *edit = Named<QLineEdit>(parent, name);
    // The limit also cuts texts set from code, so a longer stored value is displayed shortened.
    edit->setMaxLength(maxLength);
    edit->setContextMenuPolicy(Qt::NoContextMenu);
    return edit;
}

QComboBox *List(QWidget *parent, const char *name)
{
    QComboBox *list = Named<QComboBox>(parent, name);
    list->setContextMenuPolicy(Qt::NoContextMenu);
    return list;
}

} // namespace

DeviceInfoPage::DeviceInfoPage(QWidget *parent)
    : CTitleDialog(parent)
    , m_ui(new Form)
{
    BuildForm();
    FillLists();
    m_bodyLayout->addWidget(m_ui->form);
    m_rootGroupId = 0;
    // A starting value only: setDeviceInfo has to choose the real mode before the dialog is shown.
    m_mode = EditMode;
    // The dialog's working copy, owned until the destructor. Records passed to setDeviceInfo are
    // copied into it and stay untouched.
    m_pDevInfo = new DEVICE_INFO;
    m_pDevInfo->Clear();

    CAppContext *app = CAppContext::GetInstance();
    app->StyleButton(m_ui->m_btnSave, QStringLiteral("UIInside_Operate_Chk"));
    app->StyleButton(m_ui->m_btnCancel, QStringLiteral("UIInside_Operate_Chk"));

    // Made after the lists are filled, so that filling them runs no handler;
    // a model applies its values only when the operator picks it.
    connect(m_ui->m_btnSave, &QAbstractButton::clicked, this, &DeviceInfoPage::onOkClicked);
    connect(m_ui->m_btnCancel, &QAbstractButton::clicked, this, &DeviceInfoPage::onCancelClicked);
    connect(m_ui->m_cmbDevModel, QOverload<int>::of(&QComboBox::activated), this,
            &DeviceInfoPage::slot_onCmbDevModel);
    // Unlike activated, currentIndexChanged also fires when code changes the entry, so
    // setDeviceInfo sets off this handler too.
    connect(m_ui->m_cmbLoginType, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &DeviceInfoPage::slot_OnChangeLoginType);
}

DeviceInfoPage::~DeviceInfoPage()
{
    delete m_pDevInfo;
    delete m_ui;
}

void DeviceInfoPage::BuildForm()
{
    Form &f = *m_ui;
    f.form = new QWidget(this);
    f.form->setObjectName(QStringLiteral("DeviceInfoPage"));
    f.form->setFixedSize(600, 350);
    // Loosens the fixed width just set: the form may now be 600 to 618 wide, while its height
    // stays at 350.
    f.form->setMaximumWidth(618);
    QVBoxLayout *outer = new QVBoxLayout(f.form);

    f.uponWidget = Named<QWidget>(f.form, "uponWidget");
    f.uponWidget->setFixedSize(580, 200);
    f.grid = new QGridLayout(f.uponWidget);

    f.labeldevname = Named<QLabel>(f.uponWidget, "labeldevname");
    f.m_devName = Edit(f.uponWidget, "m_devName", 16);
    f.labelGroupName = Named<QLabel>(f.uponWidget, "labelGroupName");
    f.m_cmbGroupName = Named<QComboBox>(f.uponWidget, "m_cmbGroupName");
    f.m_cmbGroupName->setEditable(false);
    f.labelmodel = Named<QLabel>(f.uponWidget, "labelmodel");
    f.m_cmbDevModel = List(f.uponWidget, "m_cmbDevModel");
    f.labeldevtype = Named<QLabel>(f.uponWidget, "labeldevtype");
    f.m_cmbDevType = List(f.uponWidget, "m_cmbDevType");
    f.labeldevlogintype = Named<QLabel>(f.uponWidget, "labeldevlogintype");
    f.m_cmbLoginType = List(f.uponWidget, "m_cmbLoginType");
    f.labemac_serial = Named<QLabel>(f.uponWidget, "labemac_serial");
    f.m_macAdd = Edit(f.uponWidget, "m_macAdd", 32);
    f.labeldevip = Named<QLabel>(f.uponWidget, "labeldevip");
    f.m_devIp = Edit(f.uponWidget, "m_devIp", 64);
    f.labeldevport = Named<QLabel>(f.uponWidget, "labeldevport");
    f.m_devPort = Edit(f.uponWidget, "m_devPort", 10);
    f.labeldevusername = Named<QLabel>(f.uponWidget, "labeldevusername");
    f.m_userName = Edit(f.uponWidget, "m_userName", 64);
    f.labeldevpwd = Named<QLabel>(f.uponWidget, "labeldevpwd");
    f.m_passWord = Edit(f.uponWidget, "m_passWord", 64);
    f.m_passWord->setEchoMode(QLineEdit::Password);

    // Each entry is one grid row with two label and input pairs. Columns 0 and 1 take the left
    // pair, 3 and 5 the right one, and column 2 holds the spacer that keeps them apart.
    const struct {
        QLabel *left;
        QWidget *leftInput;
        QLabel *right;
        QWidget *rightInput;
    } rows[] = {
        {f.labeldevname, f.m_devName, f.labelGroupName, f.m_cmbGroupName},
        {f.labelmodel, f.m_cmbDevModel, f.labeldevtype, f.m_cmbDevType},
        {f.labeldevlogintype, f.m_cmbLoginType, f.labemac_serial, f.m_macAdd},
        {f.labeldevip, f.m_devIp, f.labeldevport, f.m_devPort},
        {f.labeldevusername, f.m_userName, f.labeldevpwd, f.m_passWord},
    };
    // The bound has to match the number of entries in rows.
    for (int r = 0; r < 5; ++r) {
        f.grid->addWidget(rows[r].left, r, 0);
        f.grid->addWidget(rows[r].leftInput, r, 1);
        f.grid->addWidget(rows[r].right, r, 3);
        f.grid->addWidget(rows[r].rightInput, r, 5);
    }
    f.grid->addItem(new QSpacerItem(50, 18, QSizePolicy::Fixed, QSizePolicy::Minimum), 1, 2);
    outer->addWidget(f.uponWidget);

    f.widgetdown = Named<QWidget>(f.form, "widgetdown");
    f.widgetdown->setFixedHeight(40);
    QHBoxLayout *buttons = new QHBoxLayout(f.widgetdown);
    buttons->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.m_btnSave = Named<CPictureButton>(f.widgetdown, "m_btnSave");
    f.m_btnCancel = Named<CPictureButton>(f.widgetdown, "m_btnCancel");
    for (CPictureButton *b : {f.m_btnSave, f.m_btnCancel}) {
        b->setMinimumSize(100, 24);
        b->setMaximumSize(100, 24);
        buttons->addWidget(b);
    }
    outer->addWidget(f.widgetdown);

    setTabOrder(f.m_devName, f.m_cmbDevModel);
    setTabOrder(f.m_cmbDevModel, f.m_cmbDevType);
}

void DeviceInfoPage::FillLists()
{
    Form &f = *m_ui;
    f.labeldevname->setText(Tr("Dev.Device name:"));
    f.labeldevip->setText(Tr("Dev.Device Domain/IP:"));
    f.labeldevlogintype->setText(Tr("Dev.Login type:"));
    f.labeldevport->setText(Tr("Dev.Device port:"));
    f.labeldevusername->setText(Tr("Dev.User name:"));
    f.labelmodel->setText(Tr("Dev.Model:"));
    f.labeldevtype->setText(Tr("Dev.Device type:"));
    f.labeldevpwd->setText(Tr("Dev.PassWord:"));
    f.labemac_serial->setText(Tr("Dev.Device MAC:"));
    f.labelGroupName->setText(Tr("Dev.Group Name:"));
    f.m_btnSave->setText(Tr("Dev.Save"));
    f.m_btnCancel->setText(Tr("Cancel"));

    const int oemType = CAppContext::GetInstance()->GetOemType();
    f.m_devIp->clear();
    f.m_devName->clear();
    f.m_passWord->clear();
    f.m_macAdd->clear();
    // These values are what a new device starts with, since setDeviceInfo leaves the fields alone
    // when it gets no record.
    f.m_userName->setText(QStringLiteral("admin"));
    f.m_devPort->setText(DeviceDefaults::Port(oemType));

    CDataManager *data = CDataManager::GetInstance();
    NetSdkInfo info;
    std::memset(&info, 0, sizeof info);
    // Lists the loaded adapters only, with the factory code as item data. A device of any other
    // factory finds no entry here, and CurrentData then falls back to the stored code.
    for (int r = data->GetFirstNetSdkInfo(&info); r == 0; r = data->GetNextNetSdkInfo(&info)) {
        const QString text = FieldText(info.szInfo, sizeof info.szInfo);
        f.m_cmbDevModel->addItem(CInitLanguage::Translate(text), info.nFactory);
    }

    // The data is the stored kind, not the position: the third entry has index 2 but kind 3.
    // setDeviceInfo tests for index 2, so the order matters. Kind 2 has no entry.
    f.m_cmbLoginType->clear();
    f.m_cmbLoginType->addItem(Tr("Dev.IP"), 0);
    f.m_cmbLoginType->addItem(Tr("Dev.Domain"), 1);
    f.m_cmbLoginType->addItem(Tr("Dev.P2P_V1"), 3);
    f.m_cmbLoginType->setCurrentIndex(0);

    const struct {
        const char *key;
        int type;
    } types[] = {{"Dev.DVR", 1}, {"Dev.IPC", 2}, {"Dev.IPCN", 3}, {"Dev.NVR", 4}, {"Dev.HVR", 5}};
    for (const auto &t : types)
        f.m_cmbDevType->addItem(Tr(t.key), t.type);
}

// Without clear, the groups are appended to what the list already holds.
void DeviceInfoPage::fillGroupCombo(int groupId, QComboBox *list, bool clear)
{
    if (clear)
        list->clear();
    DeviceUi::FillGroupList(groupId, list);
}

// Sets the mode and loads the record. No record means a new device, a record with found set means
// adding a search result, and any other record is edited.
void DeviceInfoPage::setDeviceInfo(int rootGroupId, const DEVICE_INFO *record, bool found)
{
    Form &f = *m_ui;
    m_rootGroupId = rootGroupId;
    f.m_cmbGroupName->setEditable(false);
    fillGroupCombo(m_rootGroupId, f.m_cmbGroupName, true);
    f.m_cmbGroupName->setCurrentIndex(f.m_cmbGroupName->count() > 0 ? 0 : -1);

    if (!record) {
        m_mode = AddNewMode;
        setTitle(Tr("Dev.add new device"));
        return;
    }
    if (found) {
        m_mode = AddFoundMode;
        setTitle(Tr("Dev.add new device"));
        // The search already settled which adapter the device belongs to, so the model cannot be
        // changed.
        f.m_cmbDevModel->setEnabled(false);
    } else {
        m_mode = EditMode;
        setTitle(Tr("Dev.change local device information"));
    }
    // Copied before the login type is set, because the handler run by that change reads the MAC
    // from this copy.
    m_pDevInfo->Assign(*record);
    const DEVICE_INFO &d = *m_pDevInfo;

    // Cloud-id kinds share the one cloud-id entry.
    const int shownKind = IsCloudKind(d.bIp) ? 3 : d.bIp;
    // A change of entry runs slot_OnChangeLoginType, which rewrites the port, the MAC field and
    // the address label. It must therefore come before these are filled from the record. Kind 2
    // gives index -1, which the handler treats like kind 0.
    f.m_cmbLoginType->setCurrentIndex(f.m_cmbLoginType->findData(shownKind));

    if (d.bIp == 0 || d.bIp == 1)
        f.labeldevip->setText(Tr("Dev.Device Domain/IP:"));
    else if (d.bIp == 2)
        f.labeldevip->setText(Tr("Dev.Device Serial Num:"));
    else if (IsCloudKind(d.bIp))
        f.labeldevip->setText(Tr("Dev.Device Cloud ID:"));

    const QString address = FieldText(d.Adress, sizeof d.Adress);
    const QString name = FieldText(d.DevName, sizeof d.DevName);
    f.m_devIp->setText(address);
    f.m_devPort->setText(QString::number(d.Port));
    f.m_devName->setText(name.isEmpty() ? address : name);
    f.m_userName->setText(FieldText(d.UserName, sizeof d.UserName));
    f.m_passWord->setText(FieldText(d.PassWord, sizeof d.PassWord));
    f.m_macAdd->setText(FieldText(d.MAC, sizeof d.MAC));
    // For these kinds the address field of the record holds the cloud id, so it is displayed in
    // m_macAdd and the address input stays empty.
    if (IsCloudKind(d.bIp)) {
        f.m_macAdd->setText(address);
        f.m_devIp->clear();
    }

    f.m_cmbDevModel->setCurrentIndex(f.m_cmbDevModel->findData(d.DevFac));
    f.m_cmbDevType->setCurrentIndex(f.m_cmbDevType->findData(d.DevType));

    // Undoes the enabling that the login type handler may have done: a loaded device keeps its
    // address, port, MAC and type locked at first.
    f.m_devIp->setEnabled(false);
    f.m_devPort->setEnabled(false);
    f.m_macAdd->setEnabled(false);
    f.m_cmbDevType->setEnabled(false);

    // A group that is not in the list leaves no current entry, and an add then ends up with group
    // 0.
    f.m_cmbGroupName->setCurrentIndex(f.m_cmbGroupName->findData(qlonglong(d.OrgID)));

    if (m_mode == EditMode) {
        f.m_cmbLoginType->setEnabled(false);
        f.m_cmbGroupName->setEnabled(false);
    }
    // Taken from the widgets after all of them are filled, so that it matches what the user sees.
    // A stored name of 20 characters is displayed with 16; the snapshot has the same 16, so an
    // untouched name counts as unchanged and the stored 20 survive.
    m_shown.name = f.m_devName->text();
    m_shown.address = f.m_devIp->text();
    m_shown.mac = f.m_macAdd->text();
    m_shown.user = f.m_userName->text();
    m_shown.password = f.m_passWord->text();
    m_shown.port = f.m_devPort->text();
    // Without a current entry the stored code itself is noted, so an entry the list cannot show
    // does not count as a change.
    m_shown.devType = CurrentData(f.m_cmbDevType, d.DevType);
    m_shown.factory = CurrentData(f.m_cmbDevModel, d.DevFac);
    // Index 2 is the cloud entry, whose id is typed in m_macAdd, so that field is opened again.
    if (f.m_cmbLoginType->currentIndex() == 2)
        f.m_macAdd->setEnabled(true);
}

// Each pick overwrites password, port and user name, even what was typed by hand, and even when
// the same model is picked again. Factory 4, for instance, puts 8000 into the port field.
void DeviceInfoPage::slot_onCmbDevModel(int index)
{
    Form &f = *m_ui;
    const int oemType = CAppContext::GetInstance()->GetOemType();
    const int factory = index < 0 ? -1 : int(f.m_cmbDevModel->itemData(index).toLongLong());
    // Unlocked first, because an earlier pick of factory 1 may have left the type locked.
    f.m_cmbDevType->setEnabled(true);
    f.m_passWord->setText(DeviceDefaults::PasswordFor(factory));
    f.m_devPort->setText(DeviceDefaults::PortFor(factory, oemType));
    f.m_userName->setText(QStringLiteral("admin"));
    // Both factories are set to type 2, the IPC entry, but only factory 1 locks it; for factory 6
    // the type can still be changed.
    if (factory == 1 || factory == 6)
        f.m_cmbDevType->setCurrentIndex(f.m_cmbDevType->findData(2));
    if (factory == 1)
        f.m_cmbDevType->setEnabled(false);
}

// Switches the form between cloud id and plain address. m_macAdd serves both: it takes the id for
// kind 3 and shows the MAC otherwise, which is why its label changes too.
void DeviceInfoPage::slot_OnChangeLoginType(int index)
{
    Form &f = *m_ui;
    // An index outside the list, such as the -1 of a kind without an entry, is handled as an
    // ordinary address.
    const int kind = (index < 0 || index >= f.m_cmbLoginType->count())
                         ? 0
                         : int(f.m_cmbLoginType->itemData(index).toLongLong());
    if (kind == 3) {
        f.labemac_serial->setText(Tr("Dev.Device Cloud ID:"));
        f.m_macAdd->setEnabled(true);
        f.m_macAdd->clear();
        f.m_devIp->setEnabled(false);
        f.m_devPort->setEnabled(false);
        // BuildRecord turns an empty port text into 0, so a new cloud device is stored with port
        // 0.
        f.m_devPort->clear();
        f.labeldevip->hide();
        f.labeldevport->hide();
        f.m_devIp->hide();
        f.m_devPort->hide();
        return;
    }
    f.labemac_serial->setText(Tr("Dev.Device MAC:"));
    f.m_macAdd->setEnabled(false);
    f.m_devIp->setEnabled(true);
    f.m_devPort->setEnabled(true);
    f.m_devPort->setText(DeviceDefaults::Port(CAppContext::GetInstance()->GetOemType()));
    f.m_devIp->show();
    f.m_devPort->show();
    f.labeldevip->show();
    f.labeldevport->show();
    // Puts the MAC of the loaded record back over a cloud id typed in between. A new device has no
    // such record.
    if (m_mode != AddNewMode && m_pDevInfo->MAC[0] != '\0')
        f.m_macAdd->setText(FieldText(m_pDevInfo->MAC, sizeof m_pDevInfo->MAC));
    f.labeldevip->setText(Tr("Dev.Device Domain/IP:"));
}

void DeviceInfoPage::Prompt(const char *key)
{
    TipsDlg tip(nullptr);
    tip.ShowTip(Tr(key), Tr("Dev.Dev manage"), true, 0);
}

// Checks the inputs before BuildRecord touches the working copy, and stops at the first failure
// with one message. The dialog stays open on every failure, with the entries kept.
void DeviceInfoPage::onOkClicked()
{
    Form &f = *m_ui;
    // An edit keeps the stored kind: its list is locked, and kinds it has no
    // entry for would otherwise be saved as another kind.
    const int kind = m_mode == EditMode ? m_pDevInfo->bIp : CurrentData(f.m_cmbLoginType, 0);
    const QString name = f.m_devName->text();
    const QString address = f.m_devIp->text();
    const QString macText = f.m_macAdd->text();
    const QString port = f.m_devPort->text();

    // These kinds are identified by the text in m_macAdd, so address and port are not required.
    if (IsCloudKind(kind) || kind == 2) {
        if (macText.isEmpty()) {
            Prompt("Tip.Serial Num cann't be null");
            return;
        }
    } else {
        if (address.isEmpty() || address.toUtf8().size() > 256) {
            Prompt("Tip.DomainName or Ip address error");
            return;
        }
        if (port.isEmpty()) {
            Prompt("Tip.Port cann't be null");
            return;
        }
    }
    if (name.isEmpty()) {
        Prompt("Tip.Name cann't be null");
        return;
    }

    if (!BuildRecord(kind))
        return; // the edited device was deleted meanwhile

    if (m_mode == EditMode) {
        // After a refusal the user can correct the input and press save again; BuildRecord then
        // starts over from the stored record.
        if (m_relays.UpdateDevice(*m_pDevInfo) != 0) {
            Prompt("Tip.The device name has been used by other device!");
            return;
        }
    } else {
        // An add goes out with id 0, whatever id the working copy had.
        m_pDevInfo->ID = 0;
        if (m_relays.AddDevice(*m_pDevInfo) != 0) {
            Prompt("Tip.The device name or the devIp has already exist!");
            return;
        }
    }
    // Reached only after a successful store, so a refused device leaves no log line. accept()
    // makes exec() return 1, which the add page reads as a finished add.
    PostOperationLog(LogText(kind));
    accept();
}

// Moves the form into the working copy. It returns false only when the device being edited is no
// longer in the data store.
bool DeviceInfoPage::BuildRecord(int kind)
{
    Form &f = *m_ui;
    DEVICE_INFO &d = *m_pDevInfo;
    if (m_mode == EditMode) {
        DEVICE_INFO *stored = CDataManager::GetInstance()->GetDevice(int(d.ID));
        if (!stored)
            return false;
        d.Assign(*stored);
        // Released right after the copy; from here on only the working copy d is used.
        stored->Release();
    }
    // In an edit, a list without a current entry keeps the stored value
    // (its list cannot show it); a new record takes 0. An edit writes only
    // what the user changed in the form: the rest stays as stored now (the
    // record is read again above), another program's change merged since
    // the opening included.
    const bool edit = m_mode == EditMode;
    // For an add this is true for each field, so everything is written. In an edit, if another
    // program renames the device while the user changes only the user name, the name field still
    // equals m_shown and the new name stays.
    const auto changed = [edit](const QString &now, const QString &shown) { return !edit || now != shown; };
    const auto set = [](char *field, size_t size, const QString &text) {
        // Zeroes the whole field first, so that no tail of a longer old text stays behind a
        // shorter new one.
        std::memset(field, 0, size);
        SetField(field, size, text);
    };
    const int devType = CurrentData(f.m_cmbDevType, edit ? d.DevType : 0);
    const int factory = CurrentData(f.m_cmbDevModel, edit ? d.DevFac : 0);
    // The group list is locked in an edit, so the group comes from the record just read again.
    const int group = edit ? d.OrgID : ChosenGroup(f.m_cmbGroupName, m_rootGroupId);

    if (changed(f.m_devName->text(), m_shown.name))
        set(d.DevName, sizeof d.DevName, f.m_devName->text());
    // For cloud kinds both texts are handled further down, because m_macAdd then holds the id and
    // not a MAC.
    if (!IsCloudKind(kind) && changed(f.m_devIp->text(), m_shown.address))
        set(d.Adress, sizeof d.Adress, f.m_devIp->text());
    if (!IsCloudKind(kind) && changed(f.m_macAdd->text(), m_shown.mac))
        set(d.MAC, sizeof d.MAC, f.m_macAdd->text());
    if (changed(f.m_userName->text(), m_shown.user))
        set(d.UserName, sizeof d.UserName, f.m_userName->text());
    // An empty password field keeps the stored password.
    if (!edit)
        std::memset(d.PassWord, 0, sizeof d.PassWord);
    if (!f.m_passWord->text().isEmpty() && changed(f.m_passWord->text(), m_shown.password))
        set(d.PassWord, sizeof d.PassWord, f.m_passWord->text());

    if (changed(f.m_devPort->text(), m_shown.port)) {
        bool ok = false;
        const int port = f.m_devPort->text().toInt(&ok);
        d.Port = ok ? port : 0;
    }
    // When the list has no current entry, devType is the value just read from the store, so this
    // assignment changes nothing then.
    if (!edit || devType != m_shown.devType)
        d.DevType = devType;
    if (!edit || factory != m_shown.factory)
        d.DevFac = factory;
    d.bIp = kind;
    d.OrgID = group;

    if (IsCloudKind(kind)) {
        // The id typed in m_macAdd goes into the address field, and the MAC is emptied because no
        // MAC was entered. In an edit with an unchanged id both stay as stored.
        if (changed(f.m_macAdd->text(), m_shown.mac)) {
            set(d.Adress, sizeof d.Adress, f.m_macAdd->text());
            std::memset(d.MAC, 0, sizeof d.MAC);
        } else if (!edit) {
            std::memset(d.MAC, 0, sizeof d.MAC);
        }
    }
    return true;
}

// Names the device by cloud id or by address, taken from the form. Found devices and kind 2 use
// the address wording.
QString DeviceInfoPage::LogText(int kind) const
{
    const Form &f = *m_ui;
    const bool cloud = IsCloudKind(kind) && m_mode != AddFoundMode;
    if (m_mode == EditMode)
        return cloud ? Tr("Tip.Edit device,CloudID:") + f.m_macAdd->text()
                     : Tr("Tip.Edit device,Ip:") + f.m_devIp->text();
    return cloud ? Tr("Tip.Add device,CloudID:") + f.m_macAdd->text() : Tr("Tip.Add device,Ip:") + f.m_devIp->text();
}

// exec() then returns 0, and the working copy is dropped without a store or a log line.
void DeviceInfoPage::onCancelClicked()
{
    reject();
}
