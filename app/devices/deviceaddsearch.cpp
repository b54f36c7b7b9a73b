// The lower box of the device add page: LAN search, marking what is
// managed already, and adding the checked rows.
#include "deviceaddform.h"
#include "deviceaddpage.h"

#include "changedevicenetwidget.h"
#include "deviceinfopage.h"
#include "devicetexts.h"

#include "core/initlanguage.h"
#include "core/operationlog.h"
#include "data/datamanager.h"
#include "hub/mdlmessage.h"
#include "picturebutton.h"
#include "tipsdlg.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColor>
#include <QRadioButton>
#include <QTableWidget>

#include <cstring>
#include <vector>

using DeviceUi::FieldText;
using DeviceUi::Tr;

namespace {

// The search request: every loaded adapter searches.
const int kSearchCode = 276;

// A null button gives -1. A button without the property gives 0, because an invalid QVariant
// converts to 0, and 0 is a factory code as well.
int FactoryOf(const QAbstractButton *button)
{
    return button ? button->property("factory").toInt() : -1;
}

// Tells whether a row may still be checked. SetTakenLook strips the flags from a managed or added
// row, and a missing cell counts the same way.
bool HasFlags(const QTableWidgetItem *item)
{
    return item && item->flags() != Qt::NoItemFlags;
}

} // namespace

// Leaves visible the radio buttons whose adapter is loaded, plus the last one, which stands for
// all protocols. The others stay hidden and outside the group, so checkedButton() cannot return
// one of them. The list must not be empty, and the button for all must stay at its end.
void CDeviceAddPage::InitProtocolButtons()
{
    QRadioButton *all = m_ui->radios.last();
    for (QRadioButton *radio : m_ui->radios)
        if (radio != all)
            radio->hide();
    m_protocolGroup = new QButtonGroup(this);
    CDataManager *data = CDataManager::GetInstance();
    NetSdkInfo info;
    std::memset(&info, 0, sizeof info);
    for (int r = data->GetFirstNetSdkInfo(&info); r == 0; r = data->GetNextNetSdkInfo(&info)) {
        for (QRadioButton *radio : m_ui->radios) {
            if (radio == all || FactoryOf(radio) != info.nFactory)
                continue;
            radio->show();
            m_protocolGroup->addButton(radio);
            // The adapter's own text, translated, replaces whatever caption the button was built
            // with.
            radio->setText(CInitLanguage::Translate(FieldText(info.szInfo, sizeof info.szInfo)));
        }
    }
    m_protocolGroup->addButton(all);
    // buttonClicked follows clicks, not setChecked(), so checking a button from code leaves the
    // row checks alone.
    connect(m_protocolGroup, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &CDeviceAddPage::slot_tabChange);
}

// Locked together from the request until the last report, so that no second search starts and no
// check changes while rows are still coming in.
void CDeviceAddPage::SetSearchControlsEnabled(bool enabled)
{
    m_ui->m_btnsearch->setButtonEnabled(enabled);
    m_ui->widget_radio->setEnabled(enabled);
    m_ui->m_ckAll->setEnabled(enabled);
}

// Starts a search: the tallies, the stored results and the table are reset first, then the request
// is posted. The answers come back through slot_searchResult, which also unlocks the controls.
void CDeviceAddPage::slot_Onsearch()
{
    m_searchCount = 0;
    m_searchDone = 0;
    m_searching = true;
    SetSearchControlsEnabled(false);
    // Cleared before the request goes out, so that no row of the new
    // search can be cleared here.
    CDataManager::GetInstance()->ClearSearchResults();
    ClearSearchTable();
    // AddSearchRows reads this box for each batch, so unticking it lets the new rows come in
    // unchecked.
    m_ui->m_ckAll->setChecked(false);
    MdlMessage request = MdlZeroed();
    request.code = kSearchCode;
    request.kind = MDL_KIND_NOTIFY;
    m_relays.PostCommand(request);
}

// Takes two sorts of answer. Kind -1 tells how many adapters will report, and any other kind is
// one adapter's report under its factory code. With a count of 3, the third report makes the tally
// 3 and ends the search; a count of 0 ends it at once. The count has to arrive before the reports,
// since it restarts the tally.
void CDeviceAddPage::slot_searchResult(int result, int count, int kind)
{
    if (kind == -1) {
        if (count > 0) {
            m_searchCount = count;
            m_searchDone = 0;
            return;
        }
    } else {
        // A failed adapter lists nothing but still counts.
        if (result >= 0)
            RefreshSearchTable(kind);
        if (++m_searchDone != m_searchCount)
            return;
    }
    m_searching = false;
    SetSearchControlsEnabled(true);
}

void CDeviceAddPage::ClearSearchTable()
{
    QTableWidget *table = m_ui->m_searchtableWidget;
    if (table->rowCount() > 0) {
        table->clearContents();
        table->setRowCount(0);
    }
}

// Appending does not look for rows that are already there: refreshing one code twice without a
// clear lists its devices twice. Kinds outside -1 to 13 are ignored.
void CDeviceAddPage::RefreshSearchTable(int kind)
{
    if (kind == -1) {
        ClearSearchTable();
        for (int code = 0; code <= 12; ++code)
            AddSearchRows(code);
    } else if (kind >= 0 && kind <= AllProtocols) {
        AddSearchRows(kind);
    }
}

// Rows of devices not yet managed show the name of the group picked on the page. If that group
// cannot be read, the column stays empty.
void CDeviceAddPage::AddSearchRows(int kind)
{
    CDataManager *data = CDataManager::GetInstance();
    QString defaultGroup;
    GroupEntry group;
    if (data->GetGroup(int(m_curGroupId), &group) == 0)
        defaultGroup = FieldText(group.Name, sizeof group.Name);
    const bool checked = m_ui->m_ckAll->isChecked();
    SearchRow found;
    for (int r = data->GetFirstSearchResult(&found, kind); r == 0; r = data->GetNextSearchResult(&found, kind))
        AddSearchRow(found, defaultGroup, checked);
}

void CDeviceAddPage::AddSearchRow(const SearchRow &found, const QString &defaultGroup, bool checked)
{
    CDataManager *data = CDataManager::GetInstance();
    // An adapter need not end a text inside its field.
    const QString address = FieldText(found.szIp, sizeof found.szIp);
    const QString name = FieldText(found.szName, sizeof found.szName);
    QString groupName = defaultGroup;
    bool managed = false;
    // A device counts as managed when both address and port match: address "cam" with port 80 is
    // looked up as "cam:80". The same address with another port is still a new device.
    if (DEVICE_INFO *device = data->FindDeviceByAddress(QStringLiteral("%1:%2").arg(address).arg(found.nPort))) {
        managed = true;
        GroupEntry group;
        // Group id 0 or an unreadable group leaves the picked group's name in the column.
        if (device->OrgID != 0 && data->GetGroup(device->OrgID, &group) == 0)
            groupName = FieldText(group.Name, sizeof group.Name);
        // Given back once the group id has been read; device must not be used after this.
        device->Release();
    }
    QTableWidget *table = m_ui->m_searchtableWidget;
    const int row = table->rowCount();
    table->insertRow(row);
    QTableWidgetItem *first = new QTableWidgetItem(name.isEmpty() ? address : name);
    first->setCheckState(checked && !managed ? Qt::Checked : Qt::Unchecked);
    table->setItem(row, ColName, first);
    table->setItem(row, ColModel, new QTableWidgetItem(ModelText(found.nFactory)));
    table->setItem(row, ColType, new QTableWidgetItem(TypeText(found.nDevType)));
    table->setItem(row, ColAddress, new QTableWidgetItem(address));
    table->setItem(row, ColPort, new QTableWidgetItem(QString::number(found.nPort)));
    table->setItem(row, ColMac, new QTableWidgetItem(FieldText(found.szMac, sizeof found.szMac)));
    table->setItem(row, ColGroup, new QTableWidgetItem(groupName));
    // Has to follow the setItem calls, because SetTakenLook skips cells that do not exist yet.
    if (managed)
        SetTakenLook(row);
}

void CDeviceAddPage::SetTakenLook(int row)
{
    QTableWidget *table = m_ui->m_searchtableWidget;
    for (int c = 0; c < ColumnCount; ++c) {
        QTableWidgetItem *item = table->item(row, c);
        if (!item)
            continue;
        // slot_OnaddSelected goes by the check state alone, so this is what keeps a taken row from
        // being added again.
        if (c == ColName)
            item->setCheckState(Qt::Unchecked);
        item->setForeground(QColor(255, 0, 0, 255));
        item->setSelected(false);
        // From here on HasFlags is false for the row, and both select all and the protocol buttons
        // pass over it.
        item->setFlags(Qt::NoItemFlags);
    }
}

// Ticking checks the rows of the chosen protocol, or does nothing when no protocol button is
// checked. Unticking clears the rows of all protocols, apart from taken ones.
void CDeviceAddPage::slot_SelectAll(bool checked)
{
    if (checked) {
        if (QAbstractButton *button = m_protocolGroup->checkedButton())
            CheckRowsOfProtocol(FactoryOf(button));
        return;
    }
    QTableWidget *table = m_ui->m_searchtableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem *item = table->item(r, ColName);
        if (HasFlags(item))
            item->setCheckState(Qt::Unchecked);
    }
}

// While select all is unticked, picking a protocol changes neither the checks nor m_curProtocol.
void CDeviceAddPage::slot_tabChange(QAbstractButton *button)
{
    if (m_ui->m_ckAll->isChecked())
        CheckRowsOfProtocol(FactoryOf(button));
}

// Also remembers kind in m_curProtocol, which slot_OnaddSelected later uses to decide whether it
// may add without a question.
void CDeviceAddPage::CheckRowsOfProtocol(int kind)
{
    m_curProtocol = kind;
    QTableWidget *table = m_ui->m_searchtableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem *item = table->item(r, ColName);
        QTableWidgetItem *address = table->item(r, ColAddress);
        if (!HasFlags(item))
            continue;
        if (kind == AllProtocols) {
            item->setCheckState(Qt::Checked);
            continue;
        }
        // The table holds the model text but not the factory code, so the code is fetched by
        // address. With kind 4, a row of factory 4 gets checked and one of factory 7 unchecked; a
        // row whose record is gone keeps its state.
        DEVICE_INFO record;
        if (address && FoundRecord(address->text(), &record))
            item->setCheckState(record.DevFac == kind ? Qt::Checked : Qt::Unchecked);
    }
}

// The button follows the clicked row. When the search result has gone, it keeps the state of the
// row before.
void CDeviceAddPage::slot_OnSearchItemSel(int row, int column)
{
    Q_UNUSED(column);
    QTableWidgetItem *address = m_ui->m_searchtableWidget->item(row, ColAddress);
    DEVICE_INFO record;
    if (!address || !FoundRecord(address->text(), &record))
        return;
    // Only these makes take new network settings from this page.
    m_ui->m_btnchgDevNet->setButtonEnabled(record.DevFac == 0 || record.DevFac == 10);
}

// The address is the key here: the record is emptied, given the address and then completed from
// the search results. The port plays no part. After a false return the record must not be used as
// a device.
bool CDeviceAddPage::FoundRecord(const QString &address, DEVICE_INFO *record)
{
    record->Clear();
    DEVICE_INFO::SetText(record->Adress, sizeof record->Adress, address.toUtf8().constData());
    return CDataManager::GetInstance()->FillDeviceFromSearch(record) == 0;
}

// Hands over a copy, so the caller's record stays as it was. If the add is refused, nothing is
// logged and the row stays checked, ready for another try.
bool CDeviceAddPage::AddFound(const DEVICE_INFO &record, int row)
{
    DEVICE_INFO copy;
    copy.Clear();
    copy.Assign(record);
    if (m_relays.AddDevice(copy) != 0)
        return false;
    PostOperationLog(Tr("Tip.Add device,Ip:") + FieldText(record.Adress, sizeof record.Adress));
    SetTakenLook(row);
    return true;
}

// The number of checked rows decides the way: one opens the full device dialog, several are added
// directly when all protocols are selected, and otherwise one dialog asks for account and group.
// Cancelling a dialog leaves without any message.
void CDeviceAddPage::slot_OnaddSelected()
{
    struct Picked {
        QString address;
        int row;
    };
    std::vector<Picked> picked;
    int checked = 0;
    QTableWidget *table = m_ui->m_searchtableWidget;
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem *first = table->item(r, ColName);
        QTableWidgetItem *address = table->item(r, ColAddress);
        if (!first || !address || first->checkState() != Qt::Checked)
            continue;
        // Counted past the limit as well: of 600 checked rows 499 are picked, so at least 101 are
        // reported as not added.
        ++checked;
        if (picked.size() < size_t(MaxAddRows))
            picked.push_back({address->text(), r});
    }
    if (picked.empty()) {
        // A row that is only selected is not picked: say so rather than do nothing.
        TipsDlg tip(nullptr);
        tip.ShowTip(Tr("Tip.Please check the devices to add!"), Tr("System.Prompt"), true, 0);
        return;
    }

    int added = 0;
    DEVICE_INFO record;
    if (picked.size() == 1) {
        const Picked &p = picked.front();
        if (FoundRecord(p.address, &record)) {
            if (record.DevName[0] == '\0')
                DEVICE_INFO::SetText(record.DevName, sizeof record.DevName, p.address.toUtf8().constData());
            DeviceInfoPage dialog(nullptr);
            dialog.SetRelays(m_relays);
            dialog.setDeviceInfo(0, &record, true);
            // The dialog stores and logs the device itself before it accepts, so a result of 1
            // means the add is done and only the row's look is left.
            if (dialog.exec() != 1)
                return;
            added = 1;
            SetTakenLook(p.row);
        }
    } else if (m_curProtocol == AllProtocols && m_ui->m_ckAll->isChecked()) {
        // Every row of every protocol: straight into the picked group.
        for (const Picked &p : picked) {
            // A row whose search result is gone is skipped and shows up in the missed count.
            if (!FoundRecord(p.address, &record))
                continue;
            record.OrgID = int(m_curGroupId);
            if (record.DevName[0] == '\0')
                DEVICE_INFO::SetText(record.DevName, sizeof record.DevName, p.address.toUtf8().constData());
            if (AddFound(record, p.row))
                ++added;
        }
    } else {
        // One question for the account and the group of them all.
        auto firstFound = picked.cbegin();
        // The first row that still has a record fills in the dialog. If none has, no dialog opens
        // and all the picked rows count as missed.
        while (firstFound != picked.cend() && !FoundRecord(firstFound->address, &record))
            ++firstFound;
        if (firstFound != picked.cend()) {
            CChangeDeviceNetWidget dialog(nullptr);
            dialog.fillFromDevice(&record);
            dialog.setGroupMode(0);
            if (dialog.exec() != 1)
                return;
            for (auto p = firstFound; p != picked.cend(); ++p) {
                if (!FoundRecord(p->address, &record))
                    continue;
                // Only group, user name and password come from the dialog; the rest stays as the
                // search reported it for each device.
                record.OrgID = dialog.m_groupId;
                DEVICE_INFO::SetText(record.UserName, sizeof record.UserName, dialog.m_loginUser);
                DEVICE_INFO::SetText(record.PassWord, sizeof record.PassWord, dialog.m_loginPassword);
                if (AddFound(record, p->row))
                    ++added;
            }
        }
    }

    if (added > 0) {
        // Refilled once after the whole batch instead of after each device.
        RefreshDeviceTable();
        m_relays.ShowTipMessage(Tr("Tip.The selected devices have been added successfully"), true);
    }
    // Refused rows, rows whose search result is gone and rows past the
    // limit are named, so that none is dropped unseen.
    const int missed = checked - added;
    // Both messages can appear: with 5 checked and 3 added, the success text comes first and then
    // a count of 2.
    if (missed > 0) {
        TipsDlg tip(nullptr);
        tip.ShowTip(Tr("Tip.Devices not added:") + QLatin1Char(' ') + QString::number(missed), Tr("System.Prompt"), true, 0);
    }
}
