/*
 * Shows a dialog for a device's login and network settings, which can be switched to choosing a
 * device group instead. The constructor builds the widgets, sets their texts and hides the group
 * row; a fill call then copies a device's values into the edits and into the records m_netConfig,
 * m_loginUser and m_loginPassword. OK writes the edits back into those records and closes the
 * dialog as accepted, while Cancel leaves the records as they were. Nothing is sent to a device
 * here: the records and the group id are what the dialog yields.
 */
#include "changedevicenetwidget.h"

#include "devicelists.h"
#include "devicetexts.h"

#include "core/appcontext.h"
#include "picturebutton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include <cstring>

using DeviceUi::FieldText;
using DeviceUi::Named;
using DeviceUi::Tr;

namespace {

// A field of a fixed width: cut at a character boundary, zeros to its end.
void SetZeroed(char *field, size_t width, const QString &text)
{
    // Cleared first, or a shorter text would leave the tail of the old one behind its terminator:
    // "admin" over "operator" would leave "or" there.
    std::memset(field, 0, width);
    DEVICE_INFO::SetText(field, width, text.toUtf8().constData());
}

// Four address bytes, first octet first, as dotted text.
QString Dotted(const uint8_t bytes[4])
{
    return QStringLiteral("%1.%2.%3.%4").arg(uint(bytes[0])).arg(uint(bytes[1])).arg(uint(bytes[2])).arg(uint(bytes[3]));
}

} // namespace

// Pointers to the form's widgets, null until BuildForm has run. It owns none of them: their Qt
// parents delete them.
struct CChangeDeviceNetWidget::Form
{
    QWidget *form = nullptr;
    QGroupBox *groupBox_3 = nullptr;
    QLabel *m_lbMAC = nullptr;
    QLabel *m_lbMACinfo = nullptr;
    QLabel *m_lbFAC = nullptr;
    QLabel *m_lbFACinfo = nullptr;
    QGroupBox *groupBox = nullptr;
    QLabel *m_lbUserName = nullptr;
    QLineEdit *m_edUserName = nullptr;
    QLabel *m_lbPassword = nullptr;
    QLineEdit *m_edPassWord = nullptr;
    QGroupBox *groupBox_2 = nullptr;
    QLabel *m_lbIpAddr = nullptr;
    QLineEdit *m_edIp = nullptr;
    QLabel *m_lbSubMask = nullptr;
    QLineEdit *m_edSubMask = nullptr;
    QLabel *m_lbGateWay = nullptr;
    QLineEdit *m_edGateWay = nullptr;
    QLabel *m_lbGroup = nullptr;
    QComboBox *comboBox_group = nullptr;
    QLabel *m_lbTcpPort = nullptr;
    QLineEdit *m_edTCP = nullptr;
    QWidget *widget_2 = nullptr;
    CPictureButton *m_btnOk = nullptr;
    CPictureButton *m_btnCancel = nullptr;
};

CChangeDeviceNetWidget::CChangeDeviceNetWidget(QWidget *parent)
    : CTitleDialog(parent)
    , m_ui(new Form)
{
    // Zeroed so that the records hold empty texts and port 0 before a fill or OK.
    std::memset(&m_netConfig, 0, sizeof m_netConfig);
    std::memset(m_loginUser, 0, sizeof m_loginUser);
    std::memset(m_loginPassword, 0, sizeof m_loginPassword);
    // The order matters: SetTexts and the lines below use pointers that BuildForm sets.
    BuildForm();
    SetTexts();
    m_bodyLayout->addWidget(m_ui->form);
    setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint | Qt::WindowMinimizeButtonHint);

    // The group row belongs to setGroupMode, which shows it again.
    m_ui->m_lbGroup->hide();
    m_ui->comboBox_group->hide();
    // In network mode the user name is shown, not changed.
    m_ui->m_edUserName->setEnabled(false);

    CAppContext *app = CAppContext::GetInstance();
    app->StyleButton(m_ui->m_btnOk, QStringLiteral("UIInside_Operate_Chk"));
    app->StyleButton(m_ui->m_btnCancel, QStringLiteral("UIInside_Operate_Chk"));
    connect(m_ui->m_btnOk, &QAbstractButton::clicked, this, &CChangeDeviceNetWidget::slot_onbtnOk);
    connect(m_ui->m_btnCancel, &QAbstractButton::clicked, this, &CChangeDeviceNetWidget::slot_onbtnCancel);
}

CChangeDeviceNetWidget::~CChangeDeviceNetWidget()
{
    delete m_ui;
}

void CChangeDeviceNetWidget::BuildForm()
{
    Form &f = *m_ui;
    f.form = Named<QWidget>(this, "CChangeDeviceNetWidget");
    f.form->resize(400, 458);
    QVBoxLayout *layout = new QVBoxLayout(f.form);

    // A maxLength of 0 sets no limit of its own. The limit counts UTF-16 units while the records
    // count bytes (64 characters of three UTF-8 bytes take 192), so the final cut to a record's
    // width is left to SetZeroed.
    auto edit = [](QWidget *parent, const char *name, int maxLength) {
        QLineEdit *e = Named<QLineEdit>(parent, name);
        if (maxLength > 0)
            e->setMaxLength(maxLength);
        e->setFocusPolicy(Qt::StrongFocus);
        return e;
    };

    f.groupBox_3 = Named<QGroupBox>(f.form, "groupBox_3");
    QGridLayout *deviceGrid = new QGridLayout(f.groupBox_3);
    f.m_lbMAC = Named<QLabel>(f.groupBox_3, "m_lbMAC");
    f.m_lbMACinfo = Named<QLabel>(f.groupBox_3, "m_lbMACinfo");
    // A placeholder until Fill puts in the device's MAC; SetTexts does not touch it.
    f.m_lbMACinfo->setText(QStringLiteral("MACinfo"));
    f.m_lbFAC = Named<QLabel>(f.groupBox_3, "m_lbFAC");
    f.m_lbFACinfo = Named<QLabel>(f.groupBox_3, "m_lbFACinfo");
    f.m_lbFACinfo->setText(QStringLiteral("FACinfo"));
    deviceGrid->addWidget(f.m_lbMAC, 0, 0);
    deviceGrid->addWidget(f.m_lbMACinfo, 0, 1);
    deviceGrid->addWidget(f.m_lbFAC, 1, 0);
    deviceGrid->addWidget(f.m_lbFACinfo, 1, 1);
    layout->addWidget(f.groupBox_3);

    f.groupBox = Named<QGroupBox>(f.form, "groupBox");
    QGridLayout *loginGrid = new QGridLayout(f.groupBox);
    f.m_lbUserName = Named<QLabel>(f.groupBox, "m_lbUserName");
    f.m_edUserName = edit(f.groupBox, "m_edUserName", 64);
    f.m_lbPassword = Named<QLabel>(f.groupBox, "m_lbPassword");
    f.m_edPassWord = edit(f.groupBox, "m_edPassWord", 64);
    f.m_edPassWord->setEchoMode(QLineEdit::Password);
    f.m_edPassWord->setContextMenuPolicy(Qt::NoContextMenu);
    loginGrid->addWidget(f.m_lbUserName, 0, 0);
    loginGrid->addWidget(f.m_edUserName, 0, 1);
    loginGrid->addWidget(f.m_lbPassword, 2, 0);
    loginGrid->addWidget(f.m_edPassWord, 2, 1);
    layout->addWidget(f.groupBox);

    f.groupBox_2 = Named<QGroupBox>(f.form, "groupBox_2");
    QGridLayout *netGrid = new QGridLayout(f.groupBox_2);
    f.m_lbIpAddr = Named<QLabel>(f.groupBox_2, "m_lbIpAddr");
    f.m_edIp = edit(f.groupBox_2, "m_edIp", 20);
    f.m_lbSubMask = Named<QLabel>(f.groupBox_2, "m_lbSubMask");
    f.m_edSubMask = edit(f.groupBox_2, "m_edSubMask", 20);
    f.m_lbGateWay = Named<QLabel>(f.groupBox_2, "m_lbGateWay");
    f.m_edGateWay = edit(f.groupBox_2, "m_edGateWay", 20);
    f.m_lbGroup = Named<QLabel>(f.groupBox_2, "m_lbGroup");
    f.comboBox_group = Named<QComboBox>(f.groupBox_2, "comboBox_group");
    f.m_lbTcpPort = Named<QLabel>(f.groupBox_2, "m_lbTcpPort");
    f.m_edTCP = edit(f.groupBox_2, "m_edTCP", 0);
    const struct {
        QLabel *label;
        QWidget *field;
    } rows[] = {{f.m_lbIpAddr, f.m_edIp},
                {f.m_lbSubMask, f.m_edSubMask},
                {f.m_lbGateWay, f.m_edGateWay},
                {f.m_lbGroup, f.comboBox_group},
                {f.m_lbTcpPort, f.m_edTCP}};
    int row = 0;
    for (const auto &r : rows) {
        // Label and field share a row; the count goes up only after the field is placed. The group
        // row is 3 and the port row 4 even while the group row is hidden.
        netGrid->addWidget(r.label, row, 0);
        netGrid->addWidget(r.field, row++, 1);
    }
    layout->addWidget(f.groupBox_2);

    f.widget_2 = Named<QWidget>(f.form, "widget_2");
    QHBoxLayout *buttons = new QHBoxLayout(f.widget_2);
    buttons->addStretch();
    f.m_btnOk = Named<CPictureButton>(f.widget_2, "m_btnOk");
    f.m_btnCancel = Named<CPictureButton>(f.widget_2, "m_btnCancel");
    buttons->addWidget(f.m_btnOk);
    buttons->addWidget(f.m_btnCancel);
    layout->addWidget(f.widget_2);
}

// Must run after BuildForm. m_lbGroup gets no text here, as it is hidden until setGroupMode names
// it.
void CChangeDeviceNetWidget::SetTexts()
{
    Form &f = *m_ui;
    f.m_lbUserName->setText(Tr("Dev.User name:"));
    f.m_lbPassword->setText(Tr("Dev.PassWord:"));
    f.m_lbIpAddr->setText(Tr("Dev.IP:"));
    f.m_lbSubMask->setText(Tr("Dev.SubMask:"));
    f.m_lbGateWay->setText(Tr("Dev.GateWay:"));
    f.m_lbTcpPort->setText(Tr("Dev.Device port:"));
    f.groupBox->setTitle(Tr("Dev.Login Info"));
    f.groupBox_2->setTitle(Tr("Dev.Net Info"));
    f.groupBox_3->setTitle(Tr("Dev.Device info"));
    f.m_lbMAC->setText(Tr("Dev.Device MAC:"));
    f.m_lbFAC->setText(Tr("Dev.Model:"));
    f.m_btnOk->setText(Tr("OK"));
    f.m_btnCancel->setText(Tr("Cancel"));
    setTitle(Tr("Dev.change Net information of device"));
}

// Puts the values both in the records and in the edits, so the records hold the device's data even
// if OK is never pressed. Mask and gateway are left to the caller.
void CChangeDeviceNetWidget::Fill(const QString &address, int port, const char *user, const char *password,
                                  const QString &mac, int factory)
{
    Form &f = *m_ui;
    SetZeroed(m_netConfig.szIp, sizeof m_netConfig.szIp, address);
    m_netConfig.nPort = port;
    // Both texts are taken before either field is zeroed, so pointers into these very fields would
    // still give their text.
    const QString userText = FieldText(user, sizeof m_loginUser);
    const QString passwordText = FieldText(password, sizeof m_loginPassword);
    SetZeroed(m_loginUser, sizeof m_loginUser, userText);
    SetZeroed(m_loginPassword, sizeof m_loginPassword, passwordText);
    f.m_edUserName->setText(userText);
    f.m_edPassWord->setText(passwordText);
    f.m_lbMACinfo->setText(mac);
    QString model;
    // With no model found the label keeps its earlier text.
    if (DeviceUi::AdapterInfoText(factory, &model))
        f.m_lbFACinfo->setText(model);
    f.m_edIp->setText(address);
    f.m_edTCP->setText(QString::number(port));
}

void CChangeDeviceNetWidget::fillFromSearchRow(const SearchRow *row)
{
    if (!row)
        return;
    Fill(FieldText(row->szIp, sizeof row->szIp), row->nPort, row->szUser, row->szPassword,
         FieldText(row->szMac, sizeof row->szMac), row->nFactory);
    // Mask and gateway come on top of Fill, into the edits alone; the records get them at OK.
    m_ui->m_edSubMask->setText(Dotted(row->net.byMask));
    m_ui->m_edGateWay->setText(Dotted(row->net.byGateway));
}

void CChangeDeviceNetWidget::fillFromDevice(const DEVICE_INFO *device)
{
    if (!device)
        return;
    // The mask and gateway edits keep what they held, which is nothing in a fresh dialog.
    Fill(FieldText(device->Adress, sizeof device->Adress), device->Port, device->UserName, device->PassWord,
         FieldText(device->MAC, sizeof device->MAC), device->DevFac);
}

// Turns the dialog into the one for adding a device; no method here turns it back. The hidden
// edits keep their values and OK still reads them, so an address and port set by Fill still reach
// the records.
void CChangeDeviceNetWidget::setGroupMode(int rootGroupId)
{
    Form &f = *m_ui;
    f.groupBox_2->setTitle(Tr("Dev.Device Group"));
    f.m_lbGroup->setText(Tr("Dev.Group Name:"));
    // The casts give the list one element type. Hiding groupBox_3 hides the MAC and model labels
    // inside it.
    for (QWidget *w : {static_cast<QWidget *>(f.m_lbIpAddr), static_cast<QWidget *>(f.m_edIp),
                       static_cast<QWidget *>(f.m_lbSubMask), static_cast<QWidget *>(f.m_edSubMask),
                       static_cast<QWidget *>(f.m_lbGateWay), static_cast<QWidget *>(f.m_edGateWay),
                       static_cast<QWidget *>(f.m_lbTcpPort), static_cast<QWidget *>(f.m_edTCP),
                       static_cast<QWidget *>(f.groupBox_3)})
        w->hide();
    f.m_lbGroup->show();
    f.comboBox_group->show();
    f.m_edUserName->setEnabled(true);
    // Emptied first, so a second call with another root shows no entries of the first.
    f.comboBox_group->clear();
    DeviceUi::FillGroupList(rootGroupId, f.comboBox_group);
    // The first group is preselected; with no groups the index is -1, which OK turns into group id
    // 0.
    f.comboBox_group->setCurrentIndex(f.comboBox_group->count() > 0 ? 0 : -1);
    setTitle(Tr("Dev.add new device"));
}

void CChangeDeviceNetWidget::slot_onbtnOk()
{
    Form &f = *m_ui;
    // The records are filled before accept, because accept ends the dialog and the caller may read
    // them at once.
    SetZeroed(m_loginUser, sizeof m_loginUser, f.m_edUserName->text());
    SetZeroed(m_loginPassword, sizeof m_loginPassword, f.m_edPassWord->text());
    SetZeroed(m_netConfig.szIp, sizeof m_netConfig.szIp, f.m_edIp->text());
    SetZeroed(m_netConfig.szMask, sizeof m_netConfig.szMask, f.m_edSubMask->text());
    SetZeroed(m_netConfig.szGateway, sizeof m_netConfig.szGateway, f.m_edGateWay->text());
    // In network mode the box was never filled, so the id is 0.
    m_groupId = f.comboBox_group->currentIndex() < 0 ? 0 : int(f.comboBox_group->currentData().toLongLong());
    m_netConfig.nPort = f.m_edTCP->text().toInt(); // 0 when empty or not a number
    accept();
}

void CChangeDeviceNetWidget::slot_onbtnCancel()
{
    // The edits are not read, so nothing typed since the last OK reaches the records.
    reject();
}
