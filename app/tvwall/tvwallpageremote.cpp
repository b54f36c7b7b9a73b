// The decoder page's second side page: one remote channel of the focused output's tour.
#include "tvwallpage.h"

#include "decoderblock.h"
#include "mytreeforchtour.h"

#include "core/handletable.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "widgets/picturebutton.h"

#include <QComboBox>
#include <QLineEdit>
#include <QStackedWidget>

#include <cstring>

using namespace decoderblock;

namespace {

// What the form shows for a stored device-type code: the list index and which fields are filled.
enum Fill { FillNone, FillAll, FillAddressAndChannel };
// An index of -1 leaves the device-type list without a selection.
struct TypeView
{
    int index;
    Fill fill;
};

// Translates a stored type code into a list position; several codes may share one, as 5 and 6 both
// give index 3. Only codes 0 and 3 fill the whole form, and code 8 fills just the address and
// channel.
TypeView ViewOfCode(int code)
{
    switch (code) {
    case 0: return {0, FillAll};
    case 3: return {1, FillAll};
    case 5:
    case 6: return {3, FillNone};
    case 7: return {5, FillNone};
    case 8: return {4, FillAddressAndChannel};
    case 11: return {6, FillNone};
    case 12: return {7, FillNone};
    case 13: return {8, FillNone};
    case 14: return {9, FillNone};
    // Codes 1, 2, 4 and 9 arrive here and are used directly as the index. Others, such as 10 or a
    // negative number, select nothing.
    default: return {code >= 0 && code <= 9 ? code : -1, FillNone};
    }
}

} // namespace

// Rebuilds the list with signals blocked, so slots listening for index changes do not run on
// half-built content. Row 0 is a prompt without address data, which onRomoteDeviceSelected skips.
void CTVWallPage::fillRemoteDevices()
{
    m_cbRmDev->blockSignals(true);
    m_cbRmDev->clear();
    m_cbRmDev->addItem(CInitLanguage::Translate(QStringLiteral("Select Device")));
    CDataManager *dm = CDataManager::GetInstance();
    // The store's shared cursor: ids first, so the walk holds no record across another caller's use of it.
    QList<int> ids;
    for (DEVICE_INFO *d = dm->GetFirstDevice(); d; d = dm->GetNextDevice()) {
        ids << int(d->ID);
        d->Release(); // the cursor hands each record over held
    }
    for (int id : ids) {
        // A device may have gone since its id was collected, so a null result is passed over.
        DEVICE_INFO *d = dm->GetDevice(id);
        if (!d)
            continue;
        // strnlen stops at the array size, because a completely filled field need not end in a
        // null byte.
        const QString address = QString::fromUtf8(d->Adress, int(strnlen(d->Adress, sizeof d->Adress)));
        QString shown = QString::fromUtf8(d->DevName, int(strnlen(d->DevName, sizeof d->DevName)));
        if (shown.isEmpty())
            shown = address;
        d->Release();
        // The address travels as the item's user data and is read back by onRomoteDeviceSelected.
        m_cbRmDev->addItem(shown, address);
        m_cbRmDev->setItemData(m_cbRmDev->count() - 1, shown, Qt::ToolTipRole);
    }
    m_cbRmDev->setCurrentIndex(0);
    m_cbRmDev->blockSignals(false);
}

// Needed before each fill, since some device types fill few fields or none and would otherwise
// show values from the entry opened before.
void CTVWallPage::clearRemoteForm()
{
    m_cbDevType->setCurrentIndex(0);
    m_leCfgName->clear();
    m_leIP->clear();
    m_lePort->clear();
    m_lePreset->clear();
    m_leUserName->clear();
    m_lePassword->clear();
    m_cbRmDev->setEditText(QString());
    m_cbRmChannel->clear();
    m_cbRmChannel->setEditText(QString());
    m_cbStreamType->setCurrentIndex(0);
    m_cbProtocol->setCurrentIndex(0);
    m_presetEnable->setChecked(false);
}

// Opens the tour entry in the given row. The values are copied out under the lock and the widgets
// filled afterwards, so the lock is not held during the device lookup or any signal the widgets
// emit. If the entry lies outside the block, the form stays blank and the page does not change.
void CTVWallPage::onRomoteChannelModeUI(const QModelIndex &index)
{
    clearRemoteForm();
    m_editedEntry = index.row();
    QByteArray name, address, user, password;
    int port = 0, type = 0, channel = 0, stream = 0, transport = 0, presetOn = 0, preset = 0;
    {
        std::lock_guard<std::mutex> lock(LentBufferMutex());
        const unsigned char *e = entry(m_focusedChannel, m_editedEntry);
        if (!e)
            return;
        name = Field(e, EntName, NameWidth);
        address = Field(e, EntAddress, AddressWidth);
        user = Field(e, EntUser, UserWidth);
        password = Field(e, EntPassword, PasswordWidth);
        port = Int(e, EntPort);
        type = Int(e, EntType);
        channel = Int(e, EntChannel);
        stream = Int(e, EntStream);
        transport = Int(e, EntTransport);
        presetOn = Int(e, EntPresetOn);
        preset = Int(e, EntPreset);
    }
    // The lookup key is "address:port". A record that is found stays held until the Release below,
    // as its channel count is needed in between.
    DEVICE_INFO *known = CDataManager::GetInstance()->FindDeviceByAddress(
        QStringLiteral("%1:%2").arg(QString::fromLatin1(address)).arg(port));
    const TypeView view = ViewOfCode(type);
    m_cbDevType->setCurrentIndex(view.index);
    if (view.fill == FillAll) {
        m_leCfgName->setText(QString::fromUtf8(name));
        m_leIP->setText(QString::fromLatin1(address));
        m_lePort->setText(QString::number(port));
        // Stored channels count from 0, shown ones from 1. With a stored 4, a known 16-channel
        // device gets items 1 to 16 and index 4, which reads "5"; an unknown device gets "5" as
        // edit text.
        if (known) {
            for (int c = 1; c <= known->TotalChannel; ++c)
                m_cbRmChannel->addItem(QString::number(c));
            m_cbRmChannel->setCurrentIndex(channel);
        } else {
            m_cbRmChannel->setEditText(QString::number(channel + 1));
        }
        m_cbStreamType->setCurrentIndex(stream);
        m_cbProtocol->setCurrentIndex(transport);
        m_presetEnable->setChecked(presetOn != 0);
        m_lePreset->setText(QString::number(preset));
        m_leUserName->setText(QString::fromLatin1(user));
        m_lePassword->setText(QString::fromLatin1(password));
    } else if (view.fill == FillAddressAndChannel) {
        m_leIP->setText(QString::fromLatin1(address));
        m_cbRmChannel->setEditText(QString::number(channel + 1));
    }
    if (known)
        known->Release();
    m_rightStack->setCurrentWidget(m_stackpage2);
}

void CTVWallPage::storeRemoteForm()
{
    // A channel the list does not offer is kept as the number shown (less one), so confirming an entry opened
    // with only an edit text does not lose its channel; with neither, 0.
    int channel = m_cbRmChannel->currentIndex();
    // With an empty list and the text "7", 6 is stored; "0" or text that is not a number gives 0.
    if (m_cbRmChannel->count() == 0 || channel < 0) {
        bool ok = false;
        const int typed = m_cbRmChannel->currentText().toInt(&ok);
        channel = ok && typed > 0 ? typed - 1 : 0;
    }
    // Taken after the channel is worked out, and held across the lookup and all the writes, so the
    // configuration module cannot copy out a half-written entry.
    std::lock_guard<std::mutex> lock(LentBufferMutex());
    unsigned char *e = entry(m_focusedChannel, m_editedEntry);
    if (!e)
        return;
    SetInt(e, EntType, m_cbDevType->currentIndex());
    SetField(e, EntName, NameWidth, m_leCfgName->text().toUtf8());
    SetField(e, EntAddress, AddressWidth, m_leIP->text().toLatin1());
    SetField(e, EntUser, UserWidth, m_leUserName->text().toLatin1());
    SetField(e, EntPassword, PasswordWidth, m_lePassword->text().toLatin1());
    // toInt yields 0 for empty or non-numeric text, and the preset below behaves the same way.
    SetInt(e, EntPort, m_lePort->text().toInt());
    SetInt(e, EntChannel, channel);
    SetInt(e, EntStream, m_cbStreamType->currentIndex());
    SetInt(e, EntTransport, m_cbProtocol->currentIndex());
    SetInt(e, EntPresetOn, m_presetEnable->isChecked() ? 1 : 0);
    SetInt(e, EntPreset, m_lePreset->text().toInt());
}

// Index 0 is the prompt and -1 means no selection, so both leave the typed address alone. Only the
// address is taken over; port, channel and login stay as they are.
void CTVWallPage::onRomoteDeviceSelected(int index)
{
    if (index < 1)
        return;
    m_leIP->setText(m_cbRmDev->itemData(index, Qt::UserRole).toString());
}

// Writes the form into the block only; nothing is sent to the decoder here.
void CTVWallPage::on_m_determineBtn_clicked()
{
    storeRemoteForm();
    m_rightStack->setCurrentWidget(m_stackpage1);
}

// The block is untouched, and the abandoned input disappears when the next entry is opened.
void CTVWallPage::on_m_remoteCancelBtn_clicked()
{
    m_rightStack->setCurrentWidget(m_stackpage1);
}
