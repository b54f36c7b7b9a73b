// The lower box of the device add page: new network settings for found
// devices, one by a login (273) or the maker's cameras over the LAN (274).
#include "deviceaddform.h"
#include "deviceaddpage.h"

#include "changedevicenetwidget.h"
#include "devicetexts.h"

#include "data/datamanager.h"
#include "hub/controllers/configurehandle.h"
#include "hub/mdlmessage.h"
#include "picturebutton.h"
#include "tipsdlg.h"

#include "ping.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QScopedPointer>
#include <QStringList>
#include <QTableWidget>

#include <cstring>

using DeviceUi::FieldText;
using DeviceUi::Tr;

namespace {

// While this is empty, LocalIPv4Address asks the system. It is shared by all instances of the
// page, as is s_ping.
std::function<QString()> s_localAddress;
// Returns 0 when nothing answered at the address, the same meaning PickFreeAddress gives to the
// result of Ping.
std::function<int(const char *)> s_ping;

// The maker's own IP cameras take new addresses over the LAN.
const int kLanFactory = 0;
const int kIpcType = 2;

void ShowPrompt(const char *key)
{
    TipsDlg tip(nullptr);
    tip.ShowTip(Tr(key), Tr("System.Prompt"), true, 0);
}

// Cuts to fit and always terminates. The source needs no terminator within fromSize: 64 filled
// characters copied into a 64-byte field give n = 64, so 63 are copied and the last byte stays 0
// from the memset.
void CopyText(char *to, size_t size, const char *from, size_t fromSize)
{
    std::memset(to, 0, size);
    const size_t n = strnlen(from, fromSize);
    std::memcpy(to, from, n < size ? n : size - 1);
}

// Carries the row and the old address along with the request, so that the result slots can find
// the search entry and the table row again. User and password stay empty for the caller to fill
// in.
LOGININFO LoginOf(int row, const SearchRow &found)
{
    LOGININFO login;
    std::memset(&login, 0, sizeof login);
    login.nRow = row;
    login.nFactory = found.nFactory;
    CopyText(login.szIp, sizeof login.szIp, found.szIp, sizeof found.szIp);
    login.nPort = found.nPort;
    return login;
}

// The address is the lookup key and *found is also the output: only szIp is set before the call,
// and callers read the other fields when this returns true.
bool FindFound(const QString &address, SearchRow *found)
{
    std::memset(found, 0, sizeof *found);
    const QByteArray text = address.toUtf8();
    CopyText(found->szIp, sizeof found->szIp, text.constData(), size_t(text.size()));
    return CDataManager::GetInstance()->FindSearchResult(found) == 0;
}

QString AddressOf(const uint8_t bytes[4])
{
    return QStringLiteral("%1.%2.%3.%4").arg(bytes[0]).arg(bytes[1]).arg(bytes[2]).arg(bytes[3]);
}

// The returned id matters only as the initializer of a static, which makes the registration run
// once.
int RegisterTypes()
{
    qRegisterMetaType<LOGININFO>("LOGININFO");
    qRegisterMetaType<VG_NET_CONFIGURE>("VG_NET_CONFIGURE");
    return qRegisterMetaType<VG_CONFIG_NET_COMMON *>("VG_CONFIG_NET_COMMON*");
}

} // namespace

// Takes the first IPv4 address in the order Qt lists them. With none the result is empty, which
// PickFreeAddress rejects because it does not split into four parts.
QString CDeviceAddPage::LocalIPv4Address()
{
    if (s_localAddress)
        return s_localAddress();
    const QList<QHostAddress> all = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : all)
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            return address.toString();
    return QString();
}

void CDeviceAddPage::SetLocalAddressSource(std::function<QString()> source)
{
    s_localAddress = std::move(source);
}

void CDeviceAddPage::SetPingFunction(std::function<int(const char *)> ping)
{
    s_ping = std::move(ping);
}

// The types are registered before the connections are made, because queued signals copy their
// arguments through the meta-type system and cannot be delivered for unknown types.
void CDeviceAddPage::ConnectNetworkChange()
{
    static const int registered = RegisterTypes();
    Q_UNUSED(registered);
    connect(m_ui->m_btnchgDevNet, &QAbstractButton::clicked, this, &CDeviceAddPage::slot_ChangeDevNetInfo);
    connect(m_ui->m_btnSetIPC, &QAbstractButton::clicked, this, &CDeviceAddPage::slot_OnSetIPC);
    connect(m_ui->m_searchtableWidget, &QTableWidget::itemDoubleClicked, this,
            &CDeviceAddPage::slot_SearchItemDbClicked);
    // Queued, so the slot runs from the event loop of the page's thread whichever thread emits the
    // result, and may touch widgets.
    connect(this, &CDeviceAddPage::sig_ChangeDevInfoResult, this, &CDeviceAddPage::slot_ChangeDevInfoResult,
            Qt::QueuedConnection);
    connect(this, &CDeviceAddPage::sig_ChangeOverNetDevInfoResult, this,
            &CDeviceAddPage::slot_ChangeOverNetDevInfoResult, Qt::QueuedConnection);
}

// Both cells must exist: ChangeNetOfRow reads the address cell without a check of its own.
void CDeviceAddPage::slot_ChangeDevNetInfo()
{
    QTableWidget *table = m_ui->m_searchtableWidget;
    const int row = table->currentRow();
    if (row < 0 || !table->item(row, ColAddress) || !table->item(row, ColName)) {
        ShowPrompt("Tip.Please select a device!");
        return;
    }
    ChangeNetOfRow(row);
}

void CDeviceAddPage::slot_SearchItemDbClicked(QTableWidgetItem *item)
{
    if (!item || !m_ui->m_searchtableWidget->item(item->row(), ColAddress))
        return;
    ChangeNetOfRow(item->row());
}

// Expects a row with an address cell. It looks the device up by that text, asks for the new
// settings and sends them; the table changes only when the result comes back to
// slot_ChangeDevInfoResult.
void CDeviceAddPage::ChangeNetOfRow(int row)
{
    SearchRow found;
    if (!FindFound(m_ui->m_searchtableWidget->item(row, ColAddress)->text(), &found))
        return;
    // Only factory codes 0 and 10 go on, KV and KLW in the page's protocol table. For the others
    // the click ends here without a message.
    if (found.nFactory != 0 && found.nFactory != 10)
        return;
    CChangeDeviceNetWidget dialog(nullptr);
    dialog.fillFromSearchRow(&found);
    if (dialog.exec() != 1)
        return;
    // Built from the search result and not from the dialog, so login.szIp is still the old
    // address, while m_netConfig holds the new one.
    LOGININFO login = LoginOf(row, found);
    CopyText(login.szUser, sizeof login.szUser, dialog.m_loginUser, sizeof dialog.m_loginUser);
    CopyText(login.szPassword, sizeof login.szPassword, dialog.m_loginPassword, sizeof dialog.m_loginPassword);
    CConfigureHandle::GetInstance()->ChangeDeviceNetwork(dialog.m_netConfig, &login);
}

// The request carries raw copies of the structures, the login in text2 and the settings in text1.
// They are copied out into locals, so the queued signal does not depend on the message buffers.
void CDeviceAddPage::EmitChangeNetResult(const MdlMessage &request, const MdlMessage &response)
{
    LOGININFO login;
    VG_NET_CONFIGURE config;
    std::memcpy(&login, request.text2, sizeof login);
    std::memcpy(&config, request.text1, sizeof config);
    emit sig_ChangeDevInfoResult(response.result, login, config);
}

void CDeviceAddPage::EmitChangeOverNetResult(const MdlMessage &request, const MdlMessage &response)
{
    LOGININFO login;
    std::memcpy(&login, request.text2, sizeof login);
    // The signal passes a bare pointer, and the receiving slot takes ownership and deletes the
    // block. A second receiver of this signal would therefore delete it twice.
    auto *block = new VG_CONFIG_NET_COMMON;
    std::memcpy(block, request.text1, sizeof *block);
    emit sig_ChangeOverNetDevInfoResult(response.result, login, block);
}

// Guards against writing a late result into the wrong row, as the table may have been refilled
// since the request. oldAddress must point to a buffer as large as LOGININFO::szIp.
bool CDeviceAddPage::RowStillShows(int row, const char *oldAddress) const
{
    const QTableWidgetItem *address = m_ui->m_searchtableWidget->item(row, ColAddress);
    return address && address->text() == FieldText(oldAddress, sizeof LOGININFO::szIp);
}

void CDeviceAddPage::slot_ChangeDevInfoResult(int result, LOGININFO login, VG_NET_CONFIGURE config)
{
    if (result != 0) {
        ShowPrompt("Tip.Change device net info error!");
        return;
    }
    // The stored result is found by its old address and updated even when the row is gone. Store
    // and cell must change together, since FindFound later uses the cell's text as the key.
    CDataManager::GetInstance()->UpdateSearchResultNet(FieldText(login.szIp, sizeof login.szIp).toUtf8().constData(),
                                                      config);
    // A row rebuilt meanwhile holds another device (or none): leave it.
    if (RowStillShows(login.nRow, login.szIp)) {
        QTableWidget *table = m_ui->m_searchtableWidget;
        const QString address = FieldText(config.szIp, sizeof config.szIp);
        table->item(login.nRow, ColAddress)->setText(address);
        if (QTableWidgetItem *port = table->item(login.nRow, ColPort))
            port->setText(QString::number(config.nPort));
        if (QTableWidgetItem *name = table->item(login.nRow, ColName))
            name->setText(address);
    }
    m_relays.ShowTipMessage(Tr("Tip.The Net information of selected device has been changed successfully"), true);
}

void CDeviceAddPage::slot_ChangeOverNetDevInfoResult(int result, LOGININFO login, VG_CONFIG_NET_COMMON *block)
{
    // Takes the block over first, so that it is freed on the failure path too.
    QScopedPointer<VG_CONFIG_NET_COMMON> owned(block);
    if (result != 0 || !block) {
        ShowPrompt("Tip.Change IP Failed!");
        return;
    }
    CDataManager::GetInstance()->UpdateSearchResultNetCommon(
        FieldText(login.szIp, sizeof login.szIp).toUtf8().constData(), block);
    if (RowStillShows(login.nRow, login.szIp)) {
        QTableWidget *table = m_ui->m_searchtableWidget;
        // The new address comes as four bytes, so 192, 168, 1, 4 is shown as 192.168.1.4. The port
        // cell is left as it was.
        const QString address = AddressOf(block->byIp);
        table->item(login.nRow, ColAddress)->setText(address);
        if (QTableWidgetItem *name = table->item(login.nRow, ColName))
            name->setText(address);
    }
    m_relays.ShowTipMessage(Tr("Tip.The IP of selected IPC has been changed successfully"), true);
}

bool CDeviceAddPage::PickFreeAddress(VG_CONFIG_NET_COMMON *block, int *next)
{
    const QStringList parts = LocalIPv4Address().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    // Only the first three parts are checked and used; the fourth is replaced by the search.
    uint8_t net[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int value = parts[i].toInt(&ok);
        if (!ok || value < 0 || value > 255)
            return false;
        net[i] = uint8_t(value);
    }
    for (int n = *next; n <= 254; ++n) {
        const QByteArray text = QStringLiteral("%1.%2.%3.%4").arg(net[0]).arg(net[1]).arg(net[2]).arg(n).toLatin1();
        const int answered = s_ping ? s_ping(text.constData()) : Ping(text.constData());
        if (answered != 0)
            continue;
        std::memcpy(block->byIp, net, 3);
        block->byIp[3] = uint8_t(n);
        block->byGateway[2] = net[2];
        *next = n + 1;
        return true;
    }
    *next = 255;
    return false;
}

// Gives each checked camera its own free address in the local subnet and sends it. A row that
// cannot be handled is skipped and the loop goes on with the next one.
void CDeviceAddPage::slot_OnSetIPC()
{
    QTableWidget *table = m_ui->m_searchtableWidget;
    // Kept across the rows, so an address handed to one camera is not offered to the next, even if
    // the first has not taken it yet and still does not answer there. Starting at 2 leaves out .1.
    int next = 2;
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem *check = table->item(row, ColName);
        QTableWidgetItem *address = table->item(row, ColAddress);
        if (!check || check->checkState() != Qt::Checked)
            continue;
        SearchRow found;
        // A row whose search result is gone has nothing to send: passed over without a word.
        if (!address || !FindFound(address->text(), &found))
            continue;
        // Qualify by what the device reported, not by the translated cells.
        if (found.nFactory != kLanFactory || found.nDevType != kIpcType) {
            ShowPrompt("Tip.Please Select the IPC of KV!");
            continue;
        }
        std::memset(&m_netCommon, 0, sizeof m_netCommon);
        // Starts from the settings the device reported, so whatever PickFreeAddress does not
        // overwrite is sent back unchanged.
        m_netCommon = found.net;
        // Sending an address that answered would clash with its holder.
        if (!PickFreeAddress(&m_netCommon, &next)) {
            ShowPrompt("Tip.No free address for the IPC in this subnet!");
            continue;
        }
        LOGININFO login = LoginOf(row, found);
        // User and password come from the search result here; unlike ChangeNetOfRow, no dialog
        // asks for them.
        CopyText(login.szUser, sizeof login.szUser, found.szUser, sizeof found.szUser);
        CopyText(login.szPassword, sizeof login.szPassword, found.szPassword, sizeof found.szPassword);
        CConfigureHandle::GetInstance()->SetNetworkOverLan(m_netCommon, &login);
    }
}
