/*
 * Offers a search for recordings or pictures stored on this computer: a tree of groups, devices
 * and channels, a day with two times, and a type. A click on the search button has BuildQuery
 * check the inputs and fill m_query, then reads the index database and passes the rows on by
 * signal. The tree is filled once at the start and afterwards changed device by device, with
 * m_index leading from group and device ids to their rows. m_mode and m_recordType carry the
 * chosen type between the controls and the query. Separately, a timer reports the play position of
 * the active pane while it plays a local file.
 */
#include "localrecordsearchwidget.h"
#include "terminationsignals.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "data/recordindexdb.h"
#include "calendarrows.h"
#include "devrecordsearchwidget.h"
#include "hub/hubdevice.h"
#include "media/decodechannel.h"
#include "media/decodemanager.h"
#include "playbacktips.h"
#include "searchtree.h"
#include "widgets/picturebutton.h"
#include "widgets/typedtimeedit.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTimerEvent>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>
#include <vector>

namespace {

// Keys and codes run in parallel, and a combo index selects the same place in both. Index 2 of the
// records is Alarm with code 1, while Alarm among the pictures is index 1 with code 11. A new type
// needs an entry in both arrays and a larger count in FillTypes and TypeCode.
const char *const kRecordKeys[4] = {"Playback.Normal", "Playback.Manual", "Playback.Alarm", "Playback.Motion"};
const int kRecordCodes[4] = {3, 4, 1, 2};
const char *const kPictureKeys[3] = {"Playback.Manual", "Playback.Alarm", "Playback.Motion"};
const int kPictureCodes[3] = {14, 11, 12};
const int kPlaybackPorts = 64; // decode channel of playback pane n: 64 + n
const int kLocalFile = 3;      // pane state: a local file plays

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

} // namespace

CLocalRecordSearchWidget::CLocalRecordSearchWidget(QWidget *parent) : QWidget(parent)
{
    BuildForm();
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->addButton(m_radioRecord, ModeRecords);
    m_buttonGroup->addButton(m_radioPicture, ModePictures);
    // idClicked reports clicks only, so checking the button in code does not run
    // slot_btnRecordOrPic.
    m_radioRecord->setChecked(true);

    CAppContext *ctx = CAppContext::GetInstance();
    SetUpRecordCalendar(m_calendar);
    m_timeBeg->setTime(QTime(0, 0, 0));
    // The last second of the day, since a QTime cannot hold 24:00:00 and both times apply to one
    // date.
    m_timeEnd->setTime(QTime(23, 59, 59));

    ApplyTexts();
    BuildTree();
    m_timerId = startTimer(TickMs);
    FillTypes();
    ctx->StyleButton(m_btnSearch, QStringLiteral("UIInside_Operate_Chk"));
    ctx->StyleButton(m_btnSearchResult, QStringLiteral("UIInside_Operate_Chk"));
    // The width of the side area less its left and right margins: 260 with margins of 5 and 5
    // leaves 250. A result of zero or less is not applied, and the layout then decides.
    const int width =
        ctx->m_playbackSideWidth - ctx->m_playbackSideContentMargin.left() - ctx->m_playbackSideContentMargin.right();
    if (width > 0)
        setFixedWidth(width);
    // The selector names the object, so the border goes to m_backWidget alone and is not inherited
    // by the controls inside it.
    setStyleSheet(QStringLiteral("QWidget#m_backWidget{%1}").arg(ctx->GetSideBorderStyle(1)));

    connect(m_buttonGroup, &QButtonGroup::idClicked, this, &CLocalRecordSearchWidget::slot_btnRecordOrPic);
    connect(m_cmbsearchtype, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CLocalRecordSearchWidget::slot_OnChangeType);
    connect(m_btnSearch, &QAbstractButton::clicked, this, &CLocalRecordSearchWidget::slot_btnSearch);
    connect(this, &CLocalRecordSearchWidget::sig_Messagebox, this, &CLocalRecordSearchWidget::slot_Messagebox);
    connect(m_btnSearchResult, &QAbstractButton::clicked, this, &CLocalRecordSearchWidget::sig_showSearchResult);
    m_btnSearchResult->hide();
    // Must follow FillTypes and the connect above: the change from index 0 to 1 runs
    // slot_OnChangeType, which sets m_recordType. In records mode that is code 4, Manual. After a
    // click on a radio button the choice starts at index 0 instead.
    m_cmbsearchtype->setCurrentIndex(1);
}

CLocalRecordSearchWidget::~CLocalRecordSearchWidget()
{
    if (m_timerId)
        killTimer(m_timerId);
    // The index goes before the rows it points to, so it holds no pointer to a deleted item.
    m_index.Clear();
    m_deviceTree->clear();
}

// Creates and arranges the controls without visible texts, which ApplyTexts adds. The constructor
// calls it first, because the steps after it use these widgets.
void CLocalRecordSearchWidget::BuildForm()
{
    setObjectName(QStringLiteral("CLocalRecordSearchWidget"));
    auto *verticalLayout_3 = new QVBoxLayout(this);
    verticalLayout_3->setSpacing(0);
    verticalLayout_3->setContentsMargins(0, 0, 0, 0);
    m_backWidget = new QWidget(this);
    m_backWidget->setObjectName(QStringLiteral("m_backWidget"));
    verticalLayout_3->addWidget(m_backWidget);
    auto *verticalLayout = new QVBoxLayout(m_backWidget);
    verticalLayout->setContentsMargins(2, 0, 2, 2);

    m_gbDevice = new QGroupBox(m_backWidget);
    m_gbDevice->setObjectName(QStringLiteral("m_gbDevice"));
    auto *gridLayout = new QGridLayout(m_gbDevice);
    m_deviceTree = new QTreeWidget(m_gbDevice);
    m_deviceTree->setObjectName(QStringLiteral("m_deviceTree"));
    m_deviceTree->setColumnCount(1);
    m_deviceTree->setHeaderHidden(true);
    // Together with the next line this makes the column as wide as its longest name, so the tree
    // scrolls sideways instead of cutting names off.
    m_deviceTree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_deviceTree->header()->setStretchLastSection(false);
    gridLayout->addWidget(m_deviceTree, 0, 0);
    verticalLayout->addWidget(m_gbDevice);

    m_gbParam = new QGroupBox(m_backWidget);
    m_gbParam->setObjectName(QStringLiteral("m_gbParam"));
    // As tall as the whole calendar and the time rows need: a fixed 220 pixels cut the calendar's last weeks.
    m_gbParam->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *gridLayout_3 = new QGridLayout(m_gbParam);
    // Tight, as on the device page: the whole calendar and both times fit the default window.
    gridLayout_3->setContentsMargins(6, 4, 6, 4);
    gridLayout_3->setVerticalSpacing(4);
    m_calendar = new QCalendarWidget(m_gbParam);
    m_calendar->setObjectName(QStringLiteral("m_calendar"));
    m_calendar->setGridVisible(true);
    m_calendar->setSelectionMode(QCalendarWidget::SingleSelection);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_lbStartTime = new QLabel(m_gbParam);
    m_lbStartTime->setObjectName(QStringLiteral("m_lbStartTime"));
    m_timeBeg = new CTypedTimeEdit(m_gbParam);
    m_timeBeg->setObjectName(QStringLiteral("m_timeBeg"));
    m_lbEndTime = new QLabel(m_gbParam);
    m_lbEndTime->setObjectName(QStringLiteral("m_lbEndTime"));
    m_timeEnd = new CTypedTimeEdit(m_gbParam);
    m_timeEnd->setObjectName(QStringLiteral("m_timeEnd"));
    for (QTimeEdit *edit : {m_timeBeg, m_timeEnd})
        edit->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    // The calendar spans both columns; below it the labels take column 0 and the time fields
    // column 1.
    gridLayout_3->addWidget(m_calendar, 0, 0, 1, 2);
    gridLayout_3->addWidget(m_lbStartTime, 1, 0);
    gridLayout_3->addWidget(m_timeBeg, 1, 1);
    gridLayout_3->addWidget(m_lbEndTime, 2, 0);
    gridLayout_3->addWidget(m_timeEnd, 2, 1);
    verticalLayout->addWidget(m_gbParam);

    m_groupBox = new QGroupBox(m_backWidget);
    m_groupBox->setObjectName(QStringLiteral("groupBox"));
    auto *gridLayout_4 = new QGridLayout(m_groupBox);
    m_group3 = new QWidget(m_groupBox);
    m_group3->setObjectName(QStringLiteral("m_group3"));
    auto *horizontalLayout_2 = new QHBoxLayout(m_group3);
    m_radioRecord = new QRadioButton(m_group3);
    m_radioRecord->setObjectName(QStringLiteral("m_radioRecord"));
    m_radioPicture = new QRadioButton(m_group3);
    m_radioPicture->setObjectName(QStringLiteral("m_radioPicture"));
    horizontalLayout_2->addWidget(m_radioRecord);
    horizontalLayout_2->addWidget(m_radioPicture);
    m_lbtype = new QLabel(m_groupBox);
    m_lbtype->setObjectName(QStringLiteral("m_lbtype"));
    m_cmbsearchtype = new QComboBox(m_groupBox);
    m_cmbsearchtype->setObjectName(QStringLiteral("m_cmbsearchtype"));
    gridLayout_4->addWidget(m_group3, 0, 0, 1, 2);
    gridLayout_4->addWidget(m_lbtype, 1, 0);
    gridLayout_4->addWidget(m_cmbsearchtype, 1, 1);
    verticalLayout->addWidget(m_groupBox);

    auto *widget = new QWidget(m_backWidget);
    widget->setObjectName(QStringLiteral("widget"));
    auto *horizontalLayout_3 = new QHBoxLayout(widget);
    // The stretch comes first and so pushes both buttons to the right edge.
    horizontalLayout_3->addStretch(1);
    m_btnSearchResult = new CPictureButton(widget);
    m_btnSearchResult->setObjectName(QStringLiteral("m_btnSearchResult"));
    m_btnSearch = new CPictureButton(widget);
    m_btnSearch->setObjectName(QStringLiteral("m_btnSearch"));
    horizontalLayout_3->addWidget(m_btnSearchResult);
    horizontalLayout_3->addWidget(m_btnSearch);
    verticalLayout->addWidget(widget);
}

void CLocalRecordSearchWidget::ApplyTexts()
{
    m_gbDevice->setTitle(Tr("Playback.Device"));
    m_lbStartTime->setText(Tr("Playback.StartTime"));
    m_lbEndTime->setText(Tr("Playback.EndTime"));
    m_groupBox->setTitle(Tr("Playback.Type"));
    m_radioRecord->setText(Tr("Playback.Record"));
    m_radioPicture->setText(Tr("Playback.Picture"));
    m_lbtype->setText(Tr("Playback.Search Type"));
    m_btnSearchResult->setText(Tr("Playback.ShowSearchResult"));
    m_btnSearch->setText(Tr("Playback.Query"));
}

// ---- Record types -------------------------------------------------------------------------------------------------

int CLocalRecordSearchWidget::TypeCode(int mode, int index)
{
    // An index outside the table, such as the -1 of an empty combo, falls back to the code of
    // entry 0: 14 for pictures, 3 for records. TypeCode(ModePictures, 2) gives 12.
    if (mode == ModePictures)
        return index >= 0 && index < 3 ? kPictureCodes[index] : 14;
    return index >= 0 && index < 4 ? kRecordCodes[index] : 3;
}

void CLocalRecordSearchWidget::FillTypes()
{
    // Refilled silently: the code follows from the caller's choice, not from the combo's intermediate indexes.
    const QSignalBlocker block(m_cmbsearchtype);
    m_cmbsearchtype->clear();
    const bool pictures = m_mode == ModePictures;
    // These counts are the lengths of the key tables; a larger one would read past the end.
    const int count = pictures ? 3 : 4;
    for (int i = 0; i < count; ++i)
        m_cmbsearchtype->addItem(Tr(pictures ? kPictureKeys[i] : kRecordKeys[i]), i);
}

void CLocalRecordSearchWidget::slot_btnRecordOrPic(int id)
{
    // Set before FillTypes, which picks its table by m_mode. Any id other than ModePictures counts
    // as records.
    m_mode = id == ModePictures ? ModePictures : ModeRecords;
    FillTypes();
    {
        // Blocked, so the selection does not run slot_OnChangeType; the code is set once below.
        const QSignalBlocker block(m_cmbsearchtype);
        m_cmbsearchtype->setCurrentIndex(0);
    }
    // The same codes TypeCode gives for index 0, matching the entry just selected.
    m_recordType = m_mode == ModePictures ? 14 : 3;
}

void CLocalRecordSearchWidget::slot_OnChangeType(int index)
{
    m_recordType = TypeCode(m_mode, index);
}

// ---- Search -------------------------------------------------------------------------------------------------------

void CLocalRecordSearchWidget::ClearSearch()
{
    emit sig_ClearResult();
}

// Checks times, row and device in turn and returns false at the first that fails. m_query is
// written only when the checks pass, but m_start and m_end already hold the new times by then.
bool CLocalRecordSearchWidget::BuildQuery()
{
    const QDate day = m_calendar->selectedDate();
    // Both times are joined to the one selected day, so a search cannot run past midnight.
    m_start = QDateTime(day, m_timeBeg->time(), Qt::LocalTime);
    m_end = QDateTime(day, m_timeEnd->time(), Qt::LocalTime);
    // Equal times are refused as well: 10:00:00 to 10:00:00 brings the message.
    if (m_start.toSecsSinceEpoch() >= m_end.toSecsSinceEpoch()) {
        emit sig_Messagebox(Tr("System.Prompt"), Tr("Tip.The set time is error!"));
        return false;
    }
    const QTreeWidgetItem *item = m_deviceTree->currentItem();
    // Group and device rows can be selected too, but only a channel row carries both RoleDevice
    // and a channel number in RoleId.
    if (!item || item->data(0, RoleKind).toInt() != KindChannel) {
        emit sig_Messagebox(Tr("System.Prompt"), Tr("Tip.Please select one channel to search!"));
        return false;
    }
    const int deviceId = item->data(0, RoleDevice).toInt();
    const int channel = item->data(0, RoleId).toInt();
    // Only asks whether the data store still knows the device. Unlike the two checks above, this
    // one ends the search without a message.
    if (!DeviceRef(CDataManager::GetInstance()->GetDevice(deviceId)))
        return false;
    RecordQuery query;
    // Clears the fields that are not set below, which would otherwise hold random stack content.
    std::memset(&query, 0, sizeof query);
    query.bySearchFlag = m_mode == ModePictures ? 1 : 0;
    query.nTag = deviceId;
    query.nChannel = channel;
    query.nStart = qint32(m_start.toSecsSinceEpoch());
    query.nEnd = qint32(m_end.toSecsSinceEpoch());
    query.nRecordType = m_recordType;
    query.nMaxRows = MaxRows;
    m_query = query;
    return true;
}

void CLocalRecordSearchWidget::slot_btnSearch()
{
    // Sent before the inputs are checked, so a refused search also asks for the old results to be
    // cleared.
    ClearSearch();
    if (!BuildQuery())
        return;
    std::vector<RecordRow> buffer(MaxRows);
    const int found = CRecordIndexDB::GetInstance()->SearchFiles(m_query, buffer.data(), MaxRows);
    // A negative result counts as no rows, and one above MaxRows is cut to what the buffer holds.
    // The cast is needed because qBound takes three arguments of one type.
    const int rows = qBound(0, found, int(MaxRows));
    if (rows > 0) {
        // The result list takes a copy; the panel's buffer goes with this call.
        VG_Record_Result_Info info;
        info.TotalCount = rows;
        info.Rows = CopyRecordRows(buffer.data(), rows);
        emit sig_InsertRecords(info);
    } else {
        // A search that failed and one that found nothing lead to the same message; only the mode
        // changes its wording.
        emit sig_Messagebox(Tr("System.Prompt"),
                            Tr(m_mode == ModePictures ? "Tip.There is no picture!" : "Tip.There is no record!"));
    }
    const QString format = QStringLiteral("yyyy.MM.dd hh:mm:ss");
    // Also sent when nothing was found, so listeners learn of each search that ran. The range
    // reads like "2024.03.05 00:00:00-2024.03.05 23:59:59".
    emit sig_Searched(m_query.nTag, m_query.nChannel,
                      QStringLiteral("%1-%2").arg(m_start.toString(format), m_end.toString(format)), 1);
    // Comes after sig_InsertRecords, so directly connected listeners have the rows before they are
    // asked to show them.
    if (rows > 0)
        emit sig_showSearchResult();
}

void CLocalRecordSearchWidget::slot_Messagebox(QString title, QString text)
{
    // ShowText takes the text before the title, the reverse of the signal's order.
    PlaybackTips::ShowText(this, text, title);
}

// ---- The tree -----------------------------------------------------------------------------------------------------

QTreeWidgetItem *CLocalRecordSearchWidget::FindGroupItem(int groupId) const
{
    return m_index.Group(groupId);
}

// Finds or creates a group's row together with its missing ancestors, climbing by ParentID to a
// group that is its own parent. If group 7 lies in 3 and 3 in 1, rows are made in the order 1, 3,
// 7. Rows are created only on the way back down, so a chain that breaks off further up returns
// null and leaves no half-built branch.
QTreeWidgetItem *CLocalRecordSearchWidget::EnsureGroupItem(int groupId, int depth)
{
    if (QTreeWidgetItem *found = FindGroupItem(groupId))
        return found;
    GroupEntry group;
    // A chain deeper than any real one is a parent loop.
    if (depth > GroupChainLimit || CDataManager::GetInstance()->GetGroup(groupId, &group) != 0)
        return nullptr;
    QTreeWidgetItem *item;
    if (group.ParentID == group.ID) {
        // While BuildTree runs, top groups are collected in its list; at other times they go
        // straight into the visible tree.
        if (m_detachedTops) {
            item = new QTreeWidgetItem;
            m_detachedTops->append(item);
        } else {
            item = new QTreeWidgetItem(m_deviceTree);
        }
        // Points to the top-level row made last. RemoveTreeItem leaves top-level rows alone, so
        // removing devices does not invalidate it.
        m_topItem = item;
    } else {
        QTreeWidgetItem *parent = EnsureGroupItem(group.ParentID, depth + 1);
        if (!parent)
            return nullptr;
        item = new QTreeWidgetItem(parent);
    }
    SearchTree::DressGroupItem(item, group);
    // Without this entry the next device of the group would not find the row and would create it a
    // second time.
    m_index.AddGroup(group.ID, item);
    return item;
}

QTreeWidgetItem *CLocalRecordSearchWidget::AddDeviceItem(QTreeWidgetItem *groupItem, int deviceId, const QString &text)
{
    auto *item = new QTreeWidgetItem(groupItem);
    item->setText(0, text);
    item->setData(0, RoleId, deviceId);
    item->setData(0, RoleKind, KindDevice);
    item->setIcon(0, CAppContext::GetInstance()->Icon(1, 0));
    // Filed under group and device id, the pair by which AddDevice, UpdateDevice and RemoveDevice
    // look the row up.
    m_index.AddDevice(groupItem->data(0, RoleId).toInt(), deviceId, item);
    // Adds the channel rows at once; it reads the device id from RoleId, so that must be set
    // before.
    slot_refreshChannel(item);
    return item;
}

void CLocalRecordSearchWidget::BuildTree()
{
    // Filled outside the tree and put in whole: the view hears of one new row per top group, not of every device
    // and channel.
    QList<QTreeWidgetItem *> tops;
    m_detachedTops = &tops;
    CDataManager *dm = CDataManager::GetInstance();
    for (DEVICE_INFO *d = dm->GetFirstDevice(); d; d = dm->GetNextDevice()) {
        DeviceRef device(d);
        // A termination signal cuts the start short: the window is closed unshown, its trees are not needed.
        if (CTerminationSignals::Requested())
            break;
        GroupEntry group;
        // A device whose group cannot be read gets no row, and the loop goes on with the next one.
        if (dm->GetGroup(device->OrgID, &group) != 0)
            continue;
        QTreeWidgetItem *groupItem = EnsureGroupItem(device->OrgID);
        // The index lookup keeps a device from being listed twice under the same group.
        if (groupItem && !m_index.Device(groupItem, int(device->ID)))
            AddDeviceItem(groupItem, int(device->ID), SearchTree::DeviceText(*device.get()));
    }
    // tops is a local list, so the pointer must be reset before it goes; a later AddDevice would
    // otherwise append to a dead list.
    m_detachedTops = nullptr;
    // Hands the rows to the tree, which owns them from here. This also happens after a break, so
    // rows built up to then are not leaked.
    m_deviceTree->addTopLevelItems(tops);
}

void CLocalRecordSearchWidget::AddDevice(long deviceId)
{
    DeviceRef device(CDataManager::GetInstance()->GetDevice(int(deviceId)));
    // A device already listed under its present group is left as it is; changes to it go through
    // UpdateDevice.
    if (!device || m_index.Device(FindGroupItem(device->OrgID), int(deviceId)))
        return;
    if (QTreeWidgetItem *groupItem = EnsureGroupItem(device->OrgID))
        AddDeviceItem(groupItem, int(deviceId), SearchTree::DeviceText(*device.get()));
}

void CLocalRecordSearchWidget::UpdateDevice(long deviceId)
{
    QString text;
    int group = 0;
    {
        // The reference is limited to this block: text and group are copied out, and
        // slot_refreshChannel fetches the device again for itself.
        DeviceRef device(CDataManager::GetInstance()->GetDevice(int(deviceId)));
        if (!device)
            return;
        text = SearchTree::DeviceText(*device.get());
        group = device->OrgID;
    }
    QTreeWidgetItem *item = m_index.Device(FindGroupItem(group), int(deviceId));
    if (!item)
        return;
    // Setting an equal text would still signal a change to the view.
    if (item->text(0) != text)
        item->setText(0, text);
    slot_refreshChannel(item);
}

// Brings the channel rows in line with the device's channel count, reusing rows by position. Going
// from 4 channels to 2 keeps rows 0 and 1 and deletes the other two; going back to 4 creates rows
// 2 and 3.
void CLocalRecordSearchWidget::slot_refreshChannel(QTreeWidgetItem *deviceItem)
{
    if (!deviceItem)
        return;
    const int deviceId = deviceItem->data(0, RoleId).toInt();
    int count = 0;
    {
        DeviceRef device(CDataManager::GetInstance()->GetDevice(deviceId));
        if (!device)
            return;
        // A negative count is treated as none, which removes the channel rows.
        count = qMax(0, device->TotalChannel);
    }
    ChannelNameBlock names;
    std::memset(&names, 0, sizeof names);
    // A failed read does not stop the refresh: namesRead tells ChannelText about it, and the block
    // was zeroed beforehand.
    const bool namesRead = CDataManager::GetInstance()->GetChannelNames(deviceId, &names) == 0;
    // The taken rows belong to nobody, so the loop must either delete each one or add it back.
    QList<QTreeWidgetItem *> channels = deviceItem->takeChildren();
    for (int n = 0; n < channels.size(); ++n) {
        QTreeWidgetItem *item = channels[n];
        if (n >= count) {
            delete item;
            continue;
        }
        item->setText(0, CDevRecordSearchWidget::ChannelText(n, namesRead, names));
        item->setData(0, RoleDevice, deviceId);
        item->setData(0, RoleKind, KindChannel);
        // RoleId is not written again: the row keeps its position, and with it its channel number.
        deviceItem->addChild(item);
    }
    // size() still counts the rows deleted above, so after a shrink this loop does not run.
    for (int n = channels.size(); n < count; ++n) {
        auto *item = new QTreeWidgetItem(deviceItem);
        item->setText(0, CDevRecordSearchWidget::ChannelText(n, namesRead, names));
        item->setData(0, RoleId, n);
        item->setData(0, RoleDevice, deviceId);
        item->setData(0, RoleKind, KindChannel);
        item->setIcon(0, CAppContext::GetInstance()->Icon(2, 0));
    }
}

// Finds the highest group that would be left empty once the device is gone. With top group T
// holding only A, A only B, and B only this device, the answer is A. If A holds another group as
// well, it is B; if B holds a second device, it is null. A top-level group has no parent and ends
// the climb.
QTreeWidgetItem *CLocalRecordSearchWidget::TopEmptyGroup(QTreeWidgetItem *deviceItem) const
{
    QTreeWidgetItem *highest = nullptr;
    for (QTreeWidgetItem *parent = deviceItem->parent();
         parent && parent->parent() && parent->data(0, RoleKind).toInt() == KindGroup && parent->childCount() == 1;
         parent = parent->parent())
        highest = parent;
    return highest;
}

void CLocalRecordSearchWidget::RemoveTreeItem(QTreeWidgetItem *item)
{
    // Top-level groups stay, even when emptied.
    if (item && item->parent()) {
        // Removed from the index first, as Forget needs a living item. The delete then takes the
        // row's children with it.
        m_index.Forget(item);
        delete item;
    }
}

void CLocalRecordSearchWidget::RemoveDevice(long deviceId, long groupId)
{
    // The caller's group serves only when the data store no longer knows the device; otherwise its
    // current group replaces it.
    int group = int(groupId);
    {
        DeviceRef device(CDataManager::GetInstance()->GetDevice(int(deviceId)));
        if (device)
            group = device->OrgID;
    }
    QTreeWidgetItem *item = m_index.Device(FindGroupItem(group), int(deviceId));
    if (!item)
        return;
    // Determined while the device row still exists, because the climb starts from its parent and
    // counts the row itself as the one child.
    QTreeWidgetItem *empty = TopEmptyGroup(item);
    RemoveTreeItem(empty ? empty : item);
}

// ---- Play position ------------------------------------------------------------------------------------------------

void CLocalRecordSearchWidget::timerEvent(QTimerEvent *event)
{
    // Other timers of this widget are left to the base class.
    if (event->timerId() != m_timerId)
        return QWidget::timerEvent(event);
    CAppContext *ctx = CAppContext::GetInstance();
    // Read once, so the state, the decode channel and the signal below refer to the same pane even
    // if the active one changes meanwhile.
    const int pane = ctx->m_activePlaybackPane.load();
    const CPlayWndInfo *record = ctx->GetPlaybackPane(pane);
    if (!record || record->state != kLocalFile)
        return;
    // Pane 2, for example, uses decode channel 66.
    CDecodeChannel *channel = CDecodeManager::GetInstance()->GetChannel(kPlaybackPorts + pane);
    if (!channel)
        return;
    // Turns a fraction into per mille and drops the rest: 0.4567 becomes 456.
    int position = int(channel->GetPlayPos(0) * 1000);
    // A value outside 0 to 1000 is reported as the start, not moved to the nearer end; 1000 itself
    // is kept.
    if (position > 1000 || position < 0)
        position = 0;
    emit sig_setWndPose(pane, ulong(position), false);
}
