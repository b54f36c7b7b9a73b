/*
 * Edits the backup plan on working copies and writes them back only on save. LoadPlan copies the
 * stored channels into m_applied and the camera list, and the stored week into the timetable's own
 * data; clicks in the device tree and on the rows then change these copies. Saving rebuilds both
 * stores from the copies, and cancelling runs LoadPlan again. m_applied, m_rows and the list items
 * describe the same channels, so a change to one has to be matched in the others. Each device
 * obtained from the data manager is released once its text or type has been read.
 */
#include "storeplanpage.h"

#include "cameraitem.h"
#include "storeplantable.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "core/operationlog.h"
#include "data/datamanager.h"
#include "data/deviceinfo.h"
#include "data/mydevicelistmodel.h"
#include "data/treeiteminfo.h"
#include "mainwindow/mainwidget.h"
#include "widgets/myfiltertreeview.h"
#include "widgets/tipsdlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

// The device tree's least width beside the timetable in the default window.
const int kDeviceTreeWidth = 110;
QString Tr(const char *key)
{
    return CInitLanguage::Translate(QLatin1String(key));
}

// 24 * 3600; as a period's end it means midnight at the close of the day, so LoadWeek's bounds
// include it.
const int kDaySeconds = 86400;

// The row text of a device's channel: its name, or its address when it has none.
QString RowText(const DEVICE_INFO *device, int channel)
{
    // qstrnlen stops at the array's size, so a name that fills the whole array without a
    // terminating zero is not read past its end.
    QString name = QString::fromUtf8(device->DevName, int(qstrnlen(device->DevName, sizeof(device->DevName))));
    if (name.isEmpty())
        name = QString::fromUtf8(device->Adress, int(qstrnlen(device->Adress, sizeof(device->Adress))));
    // Channels count from 0 inside the program and from 1 on screen: channel 0 of a device named
    // Door shows as Door_1.
    return QStringLiteral("%1_%2").arg(name).arg(channel + 1);
}
} // namespace

CStorePlanPage::CStorePlanPage(QWidget *parent)
    : QWidget(parent)
{
    BuildForm();
    ApplySkin();
    // Hidden widgets still take part: LoadPlan fills the settings and slot_SaveStoragePlan reads
    // them back. With the add button hidden too, a double click in the tree is how a user adds a
    // channel.
    for (QWidget *hidden : {static_cast<QWidget *>(m_lbAlarmRdTime), static_cast<QWidget *>(m_EditAlarmPacketTime),
                            static_cast<QWidget *>(m_lbPackInterval), static_cast<QWidget *>(m_cmbPlanPackettime),
                            static_cast<QWidget *>(m_ckbOverWrite), static_cast<QWidget *>(m_addCamera)})
        hidden->hide();
    connect(m_TreeDevice, &QTreeView::doubleClicked, this, &CStorePlanPage::slot_DbClickDeviceTree);
    connect(m_TreeDevice, &QTreeView::clicked, this, &CStorePlanPage::slot_ClickDeviceTree);
    connect(m_btnSavePlan, &QPushButton::clicked, this, &CStorePlanPage::slot_SaveStoragePlan);
    connect(m_btnCancel, &QPushButton::clicked, this, &CStorePlanPage::slot_CancelStoragePlan);
    connect(m_addCamera, &QToolButton::clicked, this, &CStorePlanPage::on_addCamera_clicked);
    // Connecting and loading come after BuildForm because LoadPlan writes straight into the
    // widgets created there. A null g_MainWidget is fine here and leaves the page unconnected.
    ConnectMainWindow(g_MainWidget);
    LoadPlan();
    SetTexts();
}

CStorePlanPage::~CStorePlanPage() = default;

void CStorePlanPage::BuildForm()
{
    m_grid = new QGridLayout(this);
    m_grid->setObjectName(QStringLiteral("gridLayout"));
    // Narrow margins: the timetable keeps its width and the device tree takes what is left of the default window.
    m_grid->setContentsMargins(4, 4, 4, 4);
    m_grid->setSpacing(4);

    m_center = new QWidget(this);
    m_center->setObjectName(QStringLiteral("center"));
    auto *tableLayout = new QGridLayout(m_center);
    tableLayout->setObjectName(QStringLiteral("table_layout"));
    tableLayout->setContentsMargins(4, 4, 4, 4);
    m_lbRecordPlanTime = new QLabel(m_center);
    m_lbRecordPlanTime->setObjectName(QStringLiteral("m_lbRecordPlanTime"));
    m_addCamera = new QToolButton(m_center);
    m_addCamera->setObjectName(QStringLiteral("addCamera"));
    tableLayout->addWidget(m_lbRecordPlanTime, 0, 0);
    tableLayout->addWidget(m_addCamera, 0, 1, Qt::AlignRight);
    m_table = new CStorePlanTable(m_center);
    m_table->setObjectName(QStringLiteral("m_storePlanTable"));
    tableLayout->addWidget(m_table, 1, 0, 1, 2);
    m_lbCamersApply = new QLabel(m_center);
    m_lbCamersApply->setObjectName(QStringLiteral("m_lbCamersApply"));
    tableLayout->addWidget(m_lbCamersApply, 2, 0, 1, 2);
    m_CameraList = new QListWidget(m_center);
    m_CameraList->setObjectName(QStringLiteral("CameraList"));
    tableLayout->addWidget(m_CameraList, 3, 0, 1, 2);

    // Backup settings the page does not show but carries from load to save.
    auto *settings = new QHBoxLayout;
    m_lbAlarmRdTime = new QLabel(m_center);
    m_lbAlarmRdTime->setObjectName(QStringLiteral("m_lbAlarmRdTime"));
    m_EditAlarmPacketTime = new QLineEdit(m_center);
    m_EditAlarmPacketTime->setObjectName(QStringLiteral("m_EditAlarmPacketTime"));
    // The validator restricts typing only; setText in LoadPlan puts in a stored value outside 5 to
    // 999 unchanged.
    m_EditAlarmPacketTime->setValidator(new QIntValidator(5, 999, m_EditAlarmPacketTime));
    m_lbPackInterval = new QLabel(m_center);
    m_lbPackInterval->setObjectName(QStringLiteral("m_lbPackInterval"));
    m_cmbPlanPackettime = new QComboBox(m_center);
    m_cmbPlanPackettime->setObjectName(QStringLiteral("m_cmbPlanPackettime"));
    m_cmbPlanPackettime->addItems({QStringLiteral("15"), QStringLiteral("30"), QStringLiteral("45"), QStringLiteral("60")});
    m_ckbOverWrite = new QCheckBox(m_center);
    m_ckbOverWrite->setObjectName(QStringLiteral("m_ckbOverWrite"));
    settings->addWidget(m_lbAlarmRdTime);
    settings->addWidget(m_EditAlarmPacketTime);
    settings->addWidget(m_lbPackInterval);
    settings->addWidget(m_cmbPlanPackettime);
    settings->addWidget(m_ckbOverWrite);
    tableLayout->addLayout(settings, 4, 0, 1, 2);

    m_search = new QWidget(this);
    m_search->setObjectName(QStringLiteral("search"));
    auto *searchLayout = new QVBoxLayout(m_search);
    searchLayout->setContentsMargins(0, 0, 0, 0);
    m_TreeDevice = new CMyFilterTreeView(m_search);
    m_TreeDevice->setObjectName(QStringLiteral("m_TreeDevice"));
    m_TreeDevice->setModel(CMyDeviceListModel::GetInstance());
    m_TreeDevice->header()->hide();
    // The column follows its contents and the last section does not stretch, so a long name can
    // make the column wider than the view and be scrolled to instead of being cut off.
    m_TreeDevice->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_TreeDevice->header()->setStretchLastSection(false);
    m_TreeDevice->setMinimumWidth(kDeviceTreeWidth);
    searchLayout->addWidget(m_TreeDevice);

    m_bottom = new QWidget(this);
    m_bottom->setObjectName(QStringLiteral("bottom"));
    auto *bottomLayout = new QHBoxLayout(m_bottom);
    bottomLayout->addStretch();
    m_btnSavePlan = new QPushButton(m_bottom);
    m_btnSavePlan->setObjectName(QStringLiteral("m_btnSavePlan"));
    m_btnCancel = new QPushButton(m_bottom);
    m_btnCancel->setObjectName(QStringLiteral("m_btnCancel"));
    bottomLayout->addWidget(m_btnSavePlan);
    bottomLayout->addWidget(m_btnCancel);

    // A nonzero m_leftRight puts the tree in column 0 and the timetable in column 1, zero the
    // other way round. Both span rows 0 and 1, and the button row below spans both columns.
    const bool treeFirst = CAppContext::GetInstance()->m_leftRight != 0;
    m_grid->addWidget(m_center, 0, treeFirst ? 1 : 0, 2, 1);
    m_grid->addWidget(m_search, 0, treeFirst ? 0 : 1, 2, 1);
    m_grid->addWidget(m_bottom, 2, 0, 1, 2);
    // A taller window goes to the timetable, camera list and tree, not to the button row.
    m_grid->setRowStretch(0, 1);
    m_grid->setRowStretch(1, 1);
}

void CStorePlanPage::ApplySkin()
{
    CAppContext *context = CAppContext::GetInstance();
    // The #search, #center and #bottom selectors match the object names set in BuildForm and keep
    // each background off the child widgets. Renaming one of these objects loses its skin.
    m_search->setStyleSheet(
        QStringLiteral("QWidget#search{%1}").arg(context->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
    m_center->setStyleSheet(
        QStringLiteral("QWidget#center{%1}").arg(context->SkinValue(QStringLiteral("/MultiView/SUB_BKGround"))));
    m_bottom->setStyleSheet(QStringLiteral("QWidget#bottom{border-top:1px solid rgb(176, 176, 176);%1}")
                                .arg(context->SkinValue(QStringLiteral("/MultiView/TAIL_BKGround"))));
    const auto dress = [context](QAbstractButton *button, const char *section) {
        int width = 0, height = 0;
        button->setStyleSheet(context->ButtonStyleSheet(QLatin1String(section), &width, &height, false, false));
        // The size is fixed only when the skin supplied both measures; otherwise the button keeps
        // the size its layout gives it.
        if (width > 0 && height > 0)
            button->setFixedSize(width, height);
    };
    dress(m_addCamera, "Bus_addCamera");
    dress(m_btnSavePlan, "MainWig_Operate_Btn");
    dress(m_btnCancel, "MainWig_Operate_Btn");
}

void CStorePlanPage::SetTexts()
{
    m_addCamera->setText(Tr("Storage.AddCamera"));
    m_lbRecordPlanTime->setText(Tr("Storage.TimeApplied"));
    m_lbCamersApply->setText(Tr("Storage.CamersApplied"));
    m_btnSavePlan->setText(Tr("Storage.SavePlan"));
    m_btnCancel->setText(Tr("Storage.Cancel"));
    m_lbAlarmRdTime->setText(Tr("Storage.AlarmRecordingTime:"));
    m_ckbOverWrite->setText(Tr("Storage.OverwritedEnable"));
}

void CStorePlanPage::ConnectMainWindow(QObject *mainWindow)
{
    if (!mainWindow)
        return;
    // The string-based connects are resolved at run time, so the signatures are looked up first; a
    // missing one is skipped without Qt's connect warning. Qt::UniqueConnection lets this be
    // called again for the same window without doubling the signals.
    const QMetaObject *meta = mainWindow->metaObject();
    if (meta->indexOfSlot("slot_SendBackUpProgress(int)") >= 0)
        connect(this, SIGNAL(sig_SendBackUpProgressInfo(int)), mainWindow, SLOT(slot_SendBackUpProgress(int)),
                Qt::UniqueConnection);
    if (meta->indexOfSignal("sig_UpdateDevice(long)") >= 0)
        connect(mainWindow, SIGNAL(sig_UpdateDevice(long)), this, SLOT(slot_UpdateDevice(long)), Qt::UniqueConnection);
}

CCameraItem *CStorePlanPage::Row(QListWidgetItem *item) const
{
    return item ? qobject_cast<CCameraItem *>(m_CameraList->itemWidget(item)) : nullptr;
}

void CStorePlanPage::LoadPlan()
{
    // Clearing the list deletes its items, which leaves the pointers in m_rows dangling until the
    // next line empties it. All three containers are emptied together and refilled in step below.
    m_CameraList->clear();
    m_rows.clear();
    m_applied.clear();

    CDataManager *data = CDataManager::GetInstance();
    CXmlBackUpManager *plan = data->GetBackupManager();
    // Integer division turns the minutes into the combo box index: 15/16 = 0, 30/16 = 1, 45/16 = 2
    // and 60/16 = 3. A result outside the list, such as 80/16 = 5, selects nothing, and saving
    // then stores 0.
    const int item = plan->GetPacketTime() / 16;
    m_cmbPlanPackettime->setCurrentIndex(item >= 0 && item < m_cmbPlanPackettime->count() ? item : -1);
    m_EditAlarmPacketTime->setText(QString::number(plan->GetLinkPacketTime()));
    m_ckbOverWrite->setChecked(plan->GetCover());

    for (CXmlBackupChannel *channel = plan->GetFirstChannel(); channel; channel = plan->GetNextChannel()) {
        DEVICE_INFO *device = data->GetDevice(channel->GetDevID());
        // A channel whose device is not found gets neither a row nor an entry in m_applied, so the
        // next save writes the plan without it.
        if (!device)
            continue;
        AddRow(channel->GetDevID(), channel->GetChannelNo(), RowText(device, channel->GetChannelNo()));
        m_applied.append({channel->GetDevID(), channel->GetChannelNo(), channel->GetChannelType()});
        device->Release();
    }
    LoadWeek();
    // LoadWeek changes only the times; the bars are drawn from rectangles that have to be
    // recalculated afterwards.
    m_table->SetPaintRect();
}

void CStorePlanPage::LoadWeek()
{
    // Passing true empties the table's week first, so days without stored periods come up blank.
    // The reference is to the table's own data, and the writes below land there directly.
    WeekTimeData &week = m_table->GetTimeData(true);
    CXmlBackupPeriodTimeManager *schedule = CDataManager::GetInstance()->GetBackupPeriodManager();
    for (int d = 0; d < kWeekDays; ++d) {
        CXmlBackupWeek *stored = schedule->FindWeek(d);
        if (!stored)
            continue;
        // Counts the sections filled, not the periods read: a period with equal start and end is
        // skipped without using up a section. Periods beyond kDaySections are not loaded.
        int section = 0;
        for (CXmlBackupPeriod *period = stored->GetFirstPeriod(); period && section < kDaySections;
             period = stored->GetNextPeriod()) {
            if (period->GetStartTime() == period->GetEndTime())
                continue;
            // A stored time outside the day is held to it, so hours stay 0 to 24.
            week.day[d][section++].SetSeconds(qBound(0, period->GetStartTime(), kDaySeconds),
                                               qBound(0, period->GetEndTime(), kDaySeconds));
        }
    }
}

void CStorePlanPage::slot_CancelStoragePlan()
{
    LoadPlan();
}

void CStorePlanPage::slot_ClickDeviceTree(const QModelIndex &index)
{
    const TreeItemInfo *info = TreeItemInfoOf(index);
    // A click on an index without item info leaves the earlier selection in force.
    if (!info)
        return;
    m_hasSelection = true;
    m_selectedKind = info->kind;
    m_selectedDevice = info->id;
    // Only a channel node carries a channel number. Groups are remembered as well, and
    // on_addCamera_clicked turns them down.
    m_selectedChannel = info->kind == TreeItemInfo::Channel ? info->channel : 0;
}

void CStorePlanPage::slot_DbClickDeviceTree(const QModelIndex &index)
{
    // The selection has to be recorded first, because on_addCamera_clicked takes its target from
    // those members and not from the index.
    slot_ClickDeviceTree(index);
    on_addCamera_clicked();
}

// Device and channel together identify an entry, here and in slot_deleteChannel; the channel type
// is not compared.
bool CStorePlanPage::IsChannelAdded(int deviceId, int channel) const
{
    for (const AppliedChannel &entry : m_applied) {
        if (entry.deviceId == deviceId && entry.channel == channel)
            return true;
    }
    return false;
}

void CStorePlanPage::on_addCamera_clicked()
{
    // Without a selection, or with a group selected, nothing is added and no message appears.
    if (!m_hasSelection || (m_selectedKind != TreeItemInfo::Device && m_selectedKind != TreeItemInfo::Channel))
        return;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(m_selectedDevice);
    if (!device)
        return;
    int channel = m_selectedChannel;
    bool accepted = true;
    if (m_selectedKind == TreeItemInfo::Device) {
        // A device node stands for its only channel, on cameras alone.
        accepted = device->DevType == 2 || device->DevType == 3;
        channel = 0;
    }
    if (accepted) {
        if (IsChannelAdded(m_selectedDevice, channel)) {
            Ask(QStringLiteral("Tip.This channel has been added!"), false);
        } else {
            // AddRow fills only the list and m_rows, so the entry for m_applied is appended here.
            // Channels added by hand are entered with type 2, a video channel.
            AddRow(m_selectedDevice, channel, RowText(device, channel));
            m_applied.append({m_selectedDevice, channel, 2});
        }
    }
    // Every path after the null check above ends here, so the device is released whether or not a
    // row was added.
    device->Release();
}

void CStorePlanPage::AddRow(int deviceId, int channel, const QString &text)
{
    auto *item = new QListWidgetItem;
    auto *row = new CCameraItem(item, m_CameraList);
    connect(row, QOverload<QListWidgetItem *>::of(&CCameraItem::removeItem), this, &CStorePlanPage::slot_deleteChannel);
    row->setText(text);
    item->setSizeHint(QSize(153, 28));
    // The item carries the channel's identity, since the text is for display and can change.
    // slot_deleteChannel and slot_UpdateDevice read these roles back.
    item->setData(DeviceIdRole, deviceId);
    item->setData(ChannelRole, channel);
    // The item has to be in the list before setItemWidget, which works on the item's place in the
    // list. Adding it also hands its ownership to the list.
    m_CameraList->addItem(item);
    m_CameraList->setItemWidget(item, row);
    // A device with several channels has several rows under the same key.
    m_rows.insert(deviceId, item);
}

void CStorePlanPage::slot_deleteChannel(QListWidgetItem *item)
{
    // Takes the channel out of m_applied and m_rows but does not delete the item itself. The item
    // must still be alive at this point, as its data is read next.
    if (!item)
        return;
    const int deviceId = item->data(DeviceIdRole).toInt();
    const int channel = item->data(ChannelRole).toInt();
    for (int i = 0; i < m_applied.size(); ++i) {
        if (m_applied[i].deviceId == deviceId && m_applied[i].channel == channel) {
            m_applied.removeAt(i);
            break;
        }
    }
    // Removing by key and value leaves the rows of the device's other channels in the hash.
    m_rows.remove(deviceId, item);
}

void CStorePlanPage::slot_UpdateDevice(long deviceId)
{
    // Devices without a row are dismissed here, before the device is fetched. When the device is
    // no longer found, its rows keep their old text.
    const QList<QListWidgetItem *> items = m_rows.values(int(deviceId));
    if (items.isEmpty())
        return;
    DEVICE_INFO *device = CDataManager::GetInstance()->GetDevice(int(deviceId));
    if (!device)
        return;
    for (QListWidgetItem *item : items) {
        if (CCameraItem *row = Row(item))
            row->setText(RowText(device, item->data(ChannelRole).toInt()));
    }
    device->Release();
}

void CStorePlanPage::SaveWeek()
{
    CXmlBackupPeriodTimeManager *schedule = CDataManager::GetInstance()->GetBackupPeriodManager();
    // The stored schedule is rebuilt from nothing, and each day gets a week entry even when it has
    // no periods.
    schedule->ClearWeeks();
    const WeekTimeData &week = m_table->GetTimeData(false);
    for (int d = 0; d < kWeekDays; ++d) {
        CXmlBackupWeek *stored = schedule->AddWeek(d);
        for (int k = 0; k < kDaySections; ++k) {
            const int start = week.day[d][k].StartSeconds();
            const int end = week.day[d][k].EndSeconds();
            // The section's index becomes the period's number, and empty sections leave gaps. With
            // section 0 empty and section 1 from 28800 to 64800 (8:00 to 18:00), only period 1 is
            // stored, and LoadWeek later puts it into section 0.
            if (end > start && !stored->FindPeriod(k))
                stored->AddPeriod(k, 2, start, end);
        }
    }
}

void CStorePlanPage::SetUnreadFilesAside(QStringList *asideNames)
{
    CDataManager *data = CDataManager::GetInstance();
    // A generic lambda, because the two stores are different types. An empty name, from a store
    // with nothing kept or a move that failed, is not added to the list.
    const auto setAside = [asideNames](auto *store) {
        const std::string aside = store->IsFileKept() ? store->SetKeptFileAside() : std::string();
        if (!aside.empty())
            *asideNames << QString::fromStdString(aside);
    };
    setAside(data->GetBackupManager());
    setAside(data->GetBackupPeriodManager());
}

void CStorePlanPage::slot_SaveStoragePlan()
{
    CDataManager *data = CDataManager::GetInstance();
    CXmlBackUpManager *plan = data->GetBackupManager();
    // With no interval selected, 0 is stored; an empty alarm time likewise becomes 0 through
    // toInt.
    plan->SetPacketTime(m_cmbPlanPackettime->currentIndex() >= 0 ? m_cmbPlanPackettime->currentText().toInt() : 0);
    plan->SetLinkPacketTime(m_EditAlarmPacketTime->text().toInt());
    plan->SetCover(m_ckbOverWrite->isChecked());
    plan->ClearChannels();
    for (const AppliedChannel &entry : m_applied) {
        // The stored name uses the number counted from 0, so channel 0 becomes Channel0 although
        // its row shows _1. The temporary UTF-8 buffer lives until the AddChannel call returns.
        // Entries of a type other than 2 or 3 are not written.
        if (entry.channelType == 2)
            plan->AddChannel(entry.deviceId, entry.channel, QStringLiteral("Channel%1").arg(entry.channel).toUtf8().constData(), 2);
        else if (entry.channelType == 3)
            plan->AddChannel(entry.deviceId, entry.channel, QStringLiteral("Port%1").arg(entry.channel).toUtf8().constData(), 3);
    }
    SaveWeek();

    // A stored file that did not load is the user's data: it goes aside
    // under a name of its own before the new plan replaces it.
    QStringList asideNames;
    // This has to come before the two Save calls, which put the new plan in the files' place.
    SetUnreadFilesAside(&asideNames);
    // SetStoredFileAside has told the user of every file it moved.
    const bool saved = (plan->Save() == 0) & (data->GetBackupPeriodManager()->Save() == 0);
    // The single & evaluates both sides, so the period file is written even when the plan file
    // fails. After a failure there is neither a restart offer nor a log line.
    if (!saved) {
        Ask(QStringLiteral("Tip.The backup plan could not be saved!"), false);
        return;
    }
    // Only the answer 1 sends the restart command; the log line below is written whatever the
    // answer.
    if (Ask(QStringLiteral("Tip.Restart the backup progress to use the configure?"), true) == 1)
        emit sig_SendBackUpProgressInfo(4);
    PostOperationLog(Tr("Tip.Edit backup configure!"));
}

int CStorePlanPage::Ask(const QString &key, bool withCancel)
{
    TipsDlg tips(this);
    // ShowTip's last argument has the opposite sense to withCancel, hence the negation.
    return tips.ShowTip(CInitLanguage::Translate(key), Tr("Prompt"), !withCancel);
}
