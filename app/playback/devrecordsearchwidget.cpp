/*
 * Builds the search form and its group, device and channel tree, and turns the selected channels
 * into record queries. A click on a row or box ends in slot_OnClickTree, which keeps m_selected in
 * step with the check boxes. slot_btnSearch drops the old results, builds either the single query
 * or a run of queries, and lets PostQuery number, register and send the first; PostNextQuery walks
 * the rest by m_run.index. The keys written into the queries later lead from a channel back to its
 * results. m_index, m_boxes and m_selected hold raw pointers into the tree, so whatever deletes
 * rows has to clear them first.
 */
#include "devrecordsearchwidget.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/channelnaming.h"
#include "data/datamanager.h"
#include "hub/controllers/playbackhandle.h"
#include "hub/hubdevice.h"
#include "playback/calendarrows.h"
#include "playback/playbacksessionregistry.h"
#include "playback/searchtree.h"
#include "widgets/picturebutton.h"
#include "widgets/tipsdlg.h"
#include "widgets/typedtimeedit.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

namespace {

// Record type codes by combo index (record search; a picture search adds 10).
const int kTypeCodes[5] = {0, 3, 4, 1, 2};
// Parallel to kTypeCodes: the combo shows entry i of this table and slot_OnChangeType sends entry
// i of the codes, so both must keep the same order and length.
const char *const kTypeKeys[5] = {"Playback.Record All", "Playback.Normal", "Playback.Manual", "Playback.Alarm",
                                  "Playback.Motion"};
// Added to a type code while pictures are searched, so Alarm is 1 for records and 11 for pictures.
// The codes in kTypeCodes must stay below 10, or slot_btnRecordOrPic could not tell the two ranges
// apart.
const int kPictureOffset = 10;
// Replaces the combo's type in a multi-channel picture search; a single picture search sends the
// offset code instead.
const int kMultiPictureCode = 9;
const int kGroupChainLimit = 64; // a group chain deeper than this is taken for a loop

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

DEVICE_INFO *StoredDevice(int id)
{
    return CDataManager::GetInstance()->GetDevice(id);
}

QString FieldText(const char *field, size_t size)
{
    // strnlen stops at the field's size, so a name that fills the array without a terminating zero
    // is still read within bounds.
    return QString::fromUtf8(field, int(strnlen(field, size)));
}

// The search key rides in bytes 4-7 of the query, which the adapter record leaves to its caller.
int QueryKey(const RecordQuery &q)
{
    // Copied bytewise, as is the write in SetQueryKey, so that no int is accessed through a
    // pointer of another type. Both must use the same offset.
    int key = 0;
    std::memcpy(&key, reinterpret_cast<const char *>(&q) + 4, sizeof key);
    return key;
}

void SetQueryKey(RecordQuery *q, int key)
{
    std::memcpy(reinterpret_cast<char *>(q) + 4, &key, sizeof key);
}

// One hook shared by all widgets of this class. It is created empty on first use, and ShowTip
// takes an empty hook to mean the modal dialog.
CDevRecordSearchWidget::TipShower &TipHook()
{
    static CDevRecordSearchWidget::TipShower hook;
    return hook;
}

} // namespace

CDevRecordSearchWidget::CDevRecordSearchWidget(QWidget *parent) : QWidget(parent)
{
    // The form is filled before the signals are connected, so adding the combo's entries and
    // checking the record button run no slots. The members' defaults, type 0 and picture mode 0,
    // already match that first state.
    BuildForm();
    connect(m_buttonGroup, &QButtonGroup::idClicked, this,
            &CDevRecordSearchWidget::slot_btnRecordOrPic);
    connect(m_btnSearch, &QAbstractButton::clicked, this, &CDevRecordSearchWidget::slot_btnSearch);
    connect(m_cmbsearchtype, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &CDevRecordSearchWidget::slot_OnChangeType);
    connect(m_checkMulti, &QCheckBox::toggled, this, &CDevRecordSearchWidget::slot_MultiChecked);
    connect(m_deviceTree, &QTreeWidget::itemClicked, this, &CDevRecordSearchWidget::slot_OnClickTree);
    connect(m_btnSearchResult, &QAbstractButton::clicked, this, &CDevRecordSearchWidget::sig_showSearchResult);
    // Emitted on the result loop too: the automatic connection queues it to the button's thread then.
    connect(this, &CDevRecordSearchWidget::sig_EnableSearch, m_btnSearch, &QWidget::setEnabled);
}

CDevRecordSearchWidget::~CDevRecordSearchWidget()
{
    // The selection and the box map point at rows and boxes that clearing the tree deletes, so
    // they are emptied before it.
    m_selected.clear();
    m_boxes.clear();
    m_deviceTree->clear();
}

void CDevRecordSearchWidget::BuildForm()
{
    CAppContext *ctx = CAppContext::GetInstance();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_backwidget = new QWidget(this);
    m_backwidget->setObjectName("m_backwidget");
    // The object name in the selector keeps the border on this widget alone; a bare QWidget rule
    // would spread to the controls inside it.
    m_backwidget->setStyleSheet(QString("QWidget#m_backwidget{%1}").arg(ctx->GetSideBorderStyle(1)));
    outer->addWidget(m_backwidget);
    auto *layout = new QVBoxLayout(m_backwidget);
    // Tight margins and rows of two: the panel, with its three-row device list, fits the default window's height.
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    m_gpDevice = new QGroupBox(Tr("Playback.Device"), m_backwidget);
    m_gpDevice->setObjectName("m_gpDevice");
    auto *deviceLayout = new QVBoxLayout(m_gpDevice);
    deviceLayout->setContentsMargins(6, 4, 6, 4);
    deviceLayout->setSpacing(4);
    m_checkMulti = new QCheckBox(Tr("Playback.Multi-Channel"), m_gpDevice);
    m_checkMulti->setObjectName("m_checkMulti");
    m_deviceTree = new QTreeWidget(m_gpDevice);
    m_deviceTree->setObjectName("m_deviceTree");
    m_deviceTree->setColumnCount(2);
    m_deviceTree->setHeaderLabels({Tr("Playback.DevName"), Tr("Playback.Check state")});
    m_deviceTree->setHeaderHidden(false);
    m_deviceTree->setColumnWidth(0, 150);
    // The names take what the check column leaves; at least three rows under the header show.
    m_deviceTree->header()->setStretchLastSection(false);
    m_deviceTree->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_deviceTree->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    // Four text lines, one for the header and three for rows, plus 24 pixels for spacing and
    // frame: a 16-pixel font gives 4 * 16 + 24 = 88.
    m_deviceTree->setMinimumHeight(4 * m_deviceTree->fontMetrics().height() + 24);
    deviceLayout->addWidget(m_checkMulti);
    deviceLayout->addWidget(m_deviceTree);
    layout->addWidget(m_gpDevice);

    m_group2 = new QGroupBox(m_backwidget);
    m_group2->setObjectName("m_group2");
    // As tall as its rows and the whole calendar need: a fixed 220 pixels cut the calendar's last week.
    m_group2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    auto *timeLayout = new QVBoxLayout(m_group2);
    timeLayout->setContentsMargins(6, 4, 6, 4);
    timeLayout->setSpacing(4);
    auto *row1 = new QHBoxLayout;
    auto *row2 = new QHBoxLayout;
    m_lbStartTime = new QLabel(Tr("Playback.StartTime"), m_group2);
    m_lbStartTime->setObjectName("m_lbStartTime");
    m_lbEndTime = new QLabel(Tr("Playback.EndTime"), m_group2);
    m_lbEndTime->setObjectName("m_lbEndTime");
    m_timeBeg = new CTypedTimeEdit(m_group2);
    m_timeBeg->setObjectName("m_timeBeg");
    m_timeBeg->setTime(QTime(0, 0, 0));
    m_timeEnd = new CTypedTimeEdit(m_group2);
    m_timeEnd->setObjectName("m_timeEnd");
    m_timeEnd->setTime(QTime(23, 59, 59));
    for (QTimeEdit *edit : {m_timeBeg, m_timeEnd})
        edit->setDisplayFormat("hh:mm:ss");
    row1->addWidget(m_lbStartTime);
    row1->addWidget(m_timeBeg);
    row2->addWidget(m_lbEndTime);
    row2->addWidget(m_timeEnd);
    m_calendar = new QCalendarWidget(m_group2);
    m_calendar->setObjectName("m_calendar");
    m_calendar->setGridVisible(true);
    m_calendar->setSelectionMode(QCalendarWidget::SingleSelection);
    m_calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setNavigationBarVisible(true);
    m_calendar->setDateEditEnabled(true);
    SetUpRecordCalendar(m_calendar);
    timeLayout->addLayout(row1);
    timeLayout->addLayout(row2);
    timeLayout->addWidget(m_calendar);
    layout->addWidget(m_group2);

    m_groupBox = new QGroupBox(Tr("Playback.Type"), m_backwidget);
    m_groupBox->setObjectName("groupBox");
    m_groupBox->setMaximumHeight(264);
    auto *typeLayout = new QVBoxLayout(m_groupBox);
    typeLayout->setContentsMargins(6, 4, 6, 4);
    typeLayout->setSpacing(4);
    m_group3 = new QWidget(m_groupBox);
    m_group3->setObjectName("m_group3");
    auto *radioLayout = new QHBoxLayout(m_group3);
    radioLayout->setContentsMargins(0, 0, 0, 0);
    m_radioRecord = new QRadioButton(Tr("Playback.Record"), m_group3);
    m_radioRecord->setObjectName("m_radioRecord");
    m_radioPicture = new QRadioButton(Tr("Playback.Picture"), m_group3);
    m_radioPicture->setObjectName("m_radioPicture");
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setExclusive(true);
    // The ids 0 and 1 are what idClicked hands to slot_btnRecordOrPic, which stores them as
    // m_pictureMode; they must stay 0 for records and 1 for pictures.
    m_buttonGroup->addButton(m_radioRecord, 0);
    m_buttonGroup->addButton(m_radioPicture, 1);
    m_radioRecord->setChecked(true);
    radioLayout->addWidget(m_radioRecord);
    radioLayout->addWidget(m_radioPicture);
    m_lbtype = new QLabel(Tr("Playback.Search Type"), m_groupBox);
    m_lbtype->setObjectName("m_lbtype");
    m_cmbsearchtype = new QComboBox(m_groupBox);
    m_cmbsearchtype->setObjectName("m_cmbsearchtype");
    for (int i = 0; i < 5; ++i)
        m_cmbsearchtype->addItem(Tr(kTypeKeys[i]), i);
    typeLayout->addWidget(m_group3);
    auto *typeRow = new QHBoxLayout;
    typeRow->addWidget(m_lbtype);
    typeRow->addWidget(m_cmbsearchtype, 1);
    typeLayout->addLayout(typeRow);
    layout->addWidget(m_groupBox);

    m_btnSearch = new CPictureButton(m_backwidget);
    m_btnSearch->setObjectName("m_btnSearch");
    m_btnSearch->setText(Tr("Playback.Query"));
    m_btnSearchResult = new CPictureButton(m_backwidget);
    m_btnSearchResult->setObjectName("m_btnSearchResult");
    m_btnSearchResult->setText(Tr("Playback.ShowSearchResult"));
    ctx->StyleButton(m_btnSearch, "UIInside_Operate_Chk");
    ctx->StyleButton(m_btnSearchResult, "UIInside_Operate_Chk");
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_btnSearch);
    buttons->addWidget(m_btnSearchResult);
    layout->addLayout(buttons);

    const int width =
        ctx->m_playbackSideWidth - ctx->m_playbackSideContentMargin.left() - ctx->m_playbackSideContentMargin.right();
    // Margins as wide as the side panel, or a panel width not set, give zero or less; the width is
    // then left to the layout.
    if (width > 0)
        setFixedWidth(width);
}

// ---- Prompts ------------------------------------------------------------------------------------------------------

void CDevRecordSearchWidget::SetTipShower(TipShower shower)
{
    // Applies to widgets that already exist as well, since the hook is static. Passing an empty
    // function brings the dialog back.
    TipHook() = std::move(shower);
}

void CDevRecordSearchWidget::ShowTip(const QString &key)
{
    const QString text = CInitLanguage::Translate(key);
    const QString title = Tr("Prompt");
    if (TipHook()) {
        TipHook()(text, title);
        return;
    }
    TipsDlg tip(this);
    tip.ShowTip(text, title, true, 0);
}

// ---- The tree -----------------------------------------------------------------------------------------------------

QString CDevRecordSearchWidget::ChannelText(int channel, bool namesRead, const ChannelNameBlock &names)
{
    return ChannelNaming::Text(namesRead ? &names : nullptr, channel);
}

// Returns the row of a group, creating missing ancestors first. For group 5 under 2 under root 1,
// the calls go 5, 2, 1 and the rows appear as 1, 2, 5. A row is created only once its parent
// exists, so a chain that fails partway leaves no orphan. Null means that the group can't be read,
// the chain is too deep, or it ends in a second root.
QTreeWidgetItem *CDevRecordSearchWidget::EnsureGroupItem(int groupId, int depth)
{
    if (QTreeWidgetItem *found = m_index.Group(groupId))
        return found;
    // Two groups naming each other as parent would recurse without end. Depths 0 to 64 are looked
    // up and depth 65 gives up, before any row of that chain was made.
    if (depth > kGroupChainLimit)
        return nullptr;
    GroupEntry group;
    if (CDataManager::GetInstance()->GetGroup(groupId, &group) != 0)
        return nullptr;
    QTreeWidgetItem *item = nullptr;
    // A root is stored as its own parent, so this test must come before the recursion, which would
    // otherwise ask for the same group again.
    if (group.ParentID == group.ID) {
        if (m_topItem)  // a second root: the tree has one top item
            return nullptr;
        item = new QTreeWidgetItem(m_deviceTree, 0);
        m_topItem = item;
    } else {
        QTreeWidgetItem *parent = EnsureGroupItem(group.ParentID, depth + 1);
        if (!parent)
            return nullptr;
        item = new QTreeWidgetItem(parent, 0);
    }
    SearchTree::DressGroupItem(item, group);
    m_index.AddGroup(group.ID, item);
    return item;
}

// Adds a device under its group with its channel rows. Nothing happens if the device isn't stored,
// is already indexed under its group, or its group chain can't be built, so a repeated call for
// the same device adds no second row.
void CDevRecordSearchWidget::AddDevice(int deviceId)
{
    DeviceRef device(StoredDevice(deviceId));
    if (!device)
        return;
    if (m_index.Device(m_index.Group(device->OrgID), deviceId))
        return;
    QTreeWidgetItem *groupItem = EnsureGroupItem(device->OrgID);
    if (!groupItem)
        return;
    auto *item = new QTreeWidgetItem(groupItem, 0);
    const QString name = FieldText(device->DevName, sizeof device->DevName);
    // A device without a name is listed by its address.
    item->setText(0, name.isEmpty() ? FieldText(device->Adress, sizeof device->Adress) : name);
    item->setData(0, RoleId, deviceId);
    item->setData(0, RoleKind, KindDevice);
    item->setIcon(0, CAppContext::GetInstance()->Icon(1, 0));
    m_index.AddDevice(groupItem->data(0, RoleId).toInt(), deviceId, item);
    // Comes last because the refresh reads the device id from the row's RoleId, set above.
    slot_refreshChannel(item);
}

// Brings the number of channel rows in line with the device's channel count, working at the end of
// the list. With 6 rows and a count of 4, rows 4 and 5 are deleted; with 4 rows and a count of 6,
// rows 4 and 5 are created. Channel numbers start at 0 and equal the row's position.
void CDevRecordSearchWidget::slot_refreshChannel(QTreeWidgetItem *deviceItem)
{
    if (!deviceItem)
        return;
    const int deviceId = deviceItem->data(0, RoleId).toInt();
    int count = 0;
    {
        DeviceRef device(StoredDevice(deviceId));
        if (!device)
            return;
        // A negative count is treated as no channels, which keeps the loops and qMin below in
        // range.
        count = qMax(0, device->TotalChannel);
    }
    QList<QTreeWidgetItem *> children = deviceItem->takeChildren();
    const int kept = qMin(count, children.size());
    for (int i = 0; i < children.size(); ++i) {
        QTreeWidgetItem *child = children[i];
        if (i < kept) {
            child->setData(0, RoleDevice, deviceId);
            child->setData(0, RoleKind, KindChannel);
            deviceItem->addChild(child);
        } else {
            // The map is keyed by box, so the row has to be searched for among the values. Its
            // entry goes before the row is deleted, or a pointer to the dead row would remain.
            for (auto it = m_boxes.begin(); it != m_boxes.end();)
                it = it.value().second == child ? m_boxes.erase(it) : it + 1;
            delete child;
        }
    }
    if (kept >= count)
        return;
    ChannelNameBlock names;
    std::memset(&names, 0, sizeof names);
    // Zero means the names were read. Otherwise ChannelText passes null and the rows get their
    // fallback text. The names are fetched only when rows are to be added.
    const bool namesRead = CDataManager::GetInstance()->GetChannelNames(deviceId, &names) == 0;
    for (int n = kept; n < count; ++n) {
        // Item type 1 marks a channel row; groups and devices have type 0. slot_OnClickTree relies
        // on this to ignore clicks on the latter.
        auto *item = new QTreeWidgetItem(deviceItem, 1);
        item->setText(0, ChannelText(n, namesRead, names));
        item->setData(0, RoleId, n);
        item->setData(0, RoleDevice, deviceId);
        item->setData(0, RoleKind, KindChannel);
        item->setIcon(0, CAppContext::GetInstance()->Icon(2, 0));
        auto *box = new QCheckBox;
        box->setChecked(false);
        // The view takes ownership of the box here, which is why it is created without a parent
        // and not deleted by this class.
        m_deviceTree->setItemWidget(item, 1, box);
        // Uses clicked and not toggled, because setChecked from code emits only the latter.
        // slot_OnClickTree and slot_MultiChecked uncheck boxes while holding m_selectionMutex;
        // with toggled they would re-enter the slot and lock the same mutex twice.
        connect(box, &QCheckBox::clicked, this, &CDevRecordSearchWidget::slot_OnCheckBox);
        m_boxes.insert(box, qMakePair(deviceId, item));
    }
}

// Gathers the device ids at and below a row. It stops at a device, since the channel rows under it
// carry channel numbers in RoleId, not device ids.
void CDevRecordSearchWidget::CollectDevices(const QTreeWidgetItem *item, QSet<int> *ids)
{
    if (item->data(0, RoleKind).toInt() == KindDevice) {
        ids->insert(item->data(0, RoleId).toInt());
        return;
    }
    for (int i = 0; i < item->childCount(); ++i)
        CollectDevices(item->child(i), ids);
}

// One pass over the selection and the boxes for all the devices, also when a group of many goes at once.
void CDevRecordSearchWidget::ForgetDevices(const QSet<int> &deviceIds)
{
    {
        std::lock_guard<std::mutex> lock(m_selectionMutex);
        // Runs backwards so that a removal shifts only entries already checked.
        for (int i = m_selected.size() - 1; i >= 0; --i)
            if (deviceIds.contains(m_selected[i].deviceId))
                m_selected.removeAt(i);
    }
    for (auto it = m_boxes.begin(); it != m_boxes.end();)
        it = deviceIds.contains(it.value().first) ? m_boxes.erase(it) : it + 1;
}

// The order matters: the device ids are read from the rows, then the selection, the boxes and the
// index let go of them, and only then are the rows deleted.
void CDevRecordSearchWidget::DeleteItem(QTreeWidgetItem *item)
{
    QSet<int> devices;
    CollectDevices(item, &devices);
    ForgetDevices(devices);
    m_index.Forget(item);
    DeleteBottomUp(item);
}

// Children first, as the view lets go of a row's box when the row's own parent loses it.
void CDevRecordSearchWidget::DeleteBottomUp(QTreeWidgetItem *item)
{
    // Counts down because deleting a child takes it out of its parent and would shift the
    // positions after it.
    for (int i = item->childCount() - 1; i >= 0; --i)
        DeleteBottomUp(item->child(i));
    delete item;
}

// Removes a device's row and any groups that held nothing else. The caller's groupId counts only
// when the device is no longer stored; otherwise its current group is used.
void CDevRecordSearchWidget::RemoveDevice(int deviceId, int groupId)
{
    int group = groupId;
    {
        DeviceRef device(StoredDevice(deviceId));
        if (device)
            group = device->OrgID;
    }
    QTreeWidgetItem *item = m_index.Device(m_index.Group(group), deviceId);
    if (!item)
        return;
    QTreeWidgetItem *victim = item;
    // Climbs while the parent has this row as its only child. With top, A, B and a device in one
    // line, A is deleted with all below it; if A has another child, only B goes. The top item is
    // spared even when it ends up empty, so m_topItem stays valid.
    for (QTreeWidgetItem *parent = item->parent(); parent && parent != m_topItem && parent->childCount() == 1;
         parent = parent->parent())
        victim = parent;
    DeleteItem(victim);
}

// ---- Choosing channels --------------------------------------------------------------------------------------------

int CDevRecordSearchWidget::SelectedIndexOf(QTreeWidgetItem *item) const
{
    for (int i = 0; i < m_selected.size(); ++i)
        if (m_selected[i].item == item)
            return i;
    return -1;
}

QList<QPair<int, int>> CDevRecordSearchWidget::SelectedChannels() const
{
    QList<QPair<int, int>> out;
    for (const SelectedChannel &s : m_selected)
        out.append(qMakePair(s.deviceId, s.channel));
    return out;
}

// A click on a box goes to the box and not to the tree, so its row is looked up and handled like a
// click on the row. Outside a signal sender() is null, no entry is found and nothing happens.
void CDevRecordSearchWidget::slot_OnCheckBox(bool)
{
    auto *box = qobject_cast<QCheckBox *>(sender());
    auto it = m_boxes.find(box);
    if (it != m_boxes.end())
        slot_OnClickTree(it.value().second, 0);
}

// Compares the row's box with the selection. Checked but not selected adds the channel, selected
// but unchecked removes it, and both together, as when the name of a chosen row is clicked, shows
// its results. Neither does nothing, so clicking the name of an unchecked row selects nothing.
void CDevRecordSearchWidget::slot_OnClickTree(QTreeWidgetItem *item, int)
{
    if (!item || item->type() != 1)
        return;
    auto *box = qobject_cast<QCheckBox *>(m_deviceTree->itemWidget(item, 1));
    if (!box)
        return;
    bool showResults = false;
    {
        std::lock_guard<std::mutex> lock(m_selectionMutex);
        const int index = SelectedIndexOf(item);
        if (index >= 0) {
            if (box->isChecked()) {
                box->setChecked(true);
                showResults = true;
            } else {
                m_selected.removeAt(index);
            }
        } else if (box->isChecked()) {
            SelectedChannel entry;
            entry.deviceId = item->data(0, RoleDevice).toInt();
            entry.channel = item->data(0, RoleId).toInt();
            entry.item = item;
            entry.box = box;
            const int limit = m_checkMulti->isChecked() ? MaxMultiChannels : 1;
            // With one channel allowed, the new one takes the old one's place and the old box is
            // unchecked, like a radio button. An empty list goes to the append below.
            if (limit == 1 && !m_selected.isEmpty()) {
                m_selected.first().box->setChecked(false);
                m_selected.first() = entry;
            } else {
                // At the limit the oldest choice gives way: with channels 1, 2, 3, 4 chosen,
                // checking 5 leaves 2, 3, 4, 5.
                if (m_selected.size() >= limit) {
                    m_selected.first().box->setChecked(false);
                    m_selected.removeFirst();
                }
                m_selected.append(entry);
            }
        }
    }
    // Called after the lock is released, because it emits signals: a directly connected receiver
    // that changed the selection would otherwise block on the mutex this thread holds.
    if (showResults)
        slot_chanelListChange(item);
}

// Switching multi-channel off drops the whole selection, including a lone channel. Switching it on
// keeps the chosen channel as the first of up to four.
void CDevRecordSearchWidget::slot_MultiChecked(bool on)
{
    emit sig_MultiChecked(on);
    if (on)
        return;
    std::lock_guard<std::mutex> lock(m_selectionMutex);
    while (!m_selected.isEmpty())
        m_selected.takeFirst().box->setChecked(false);
}

void CDevRecordSearchWidget::slot_btnRecordOrPic(int id)
{
    m_pictureMode = id;
    // The range checks make a repeated click harmless to the code: 3 becomes 13 and a second click
    // on Picture leaves 13; Record turns it back to 3.
    if (id == 1 && m_recordType < kPictureOffset)
        m_recordType += kPictureOffset;
    else if (id == 0 && m_recordType > kPictureOffset - 1)
        m_recordType -= kPictureOffset;
}

void CDevRecordSearchWidget::slot_OnChangeType(int index)
{
    // The code is rebuilt from the table rather than adjusted, so the picture offset has to be
    // added again. Index 3 gives 1, or 11 for pictures; an index of -1, an empty combo, counts as
    // type 0.
    m_recordType = index >= 0 && index < 5 ? kTypeCodes[index] : 0;
    if (m_pictureMode == 1)
        m_recordType += kPictureOffset;
}

// ---- Query --------------------------------------------------------------------------------------------------------

void CDevRecordSearchWidget::ClearQueryResults()
{
    std::vector<int> keys;
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        if (!m_multi)
            keys.push_back(QueryKey(m_single));
        else
            for (const RecordQuery &q : m_run.queries)
                keys.push_back(QueryKey(q));
    }
    CPlaybackSessionRegistry *registry = CPlaybackSessionRegistry::GetInstance();
    for (int key : keys)
        if (key > 0)
            registry->RemoveQueryResult(key);
}

// Reads the span into m_start and m_end. Both times fall on the selected day, so a search can't
// cross midnight, and the start must be strictly earlier: 08:00:00 to 08:00:00 is refused with a
// prompt.
bool CDevRecordSearchWidget::ReadSpan()
{
    const QDate day = m_calendar->selectedDate();
    m_start = QDateTime(day, m_timeBeg->time());
    m_end = QDateTime(day, m_timeEnd->time());
    if (m_start.toSecsSinceEpoch() >= m_end.toSecsSinceEpoch()) {
        ShowTip("Tip.The set time is error!");
        return false;
    }
    return true;
}

namespace {

RecordQuery NewQuery(int pictureMode, int deviceId, int channel, const QDateTime &start, const QDateTime &end, int code,
                     quint8 flag)
{
    RecordQuery q;
    // Zeroing the whole record also sets the key in bytes 4-7 to 0, which marks the query as not
    // yet posted until PostQuery writes one.
    std::memset(&q, 0, sizeof q);
    q.bySearchFlag = quint8(pictureMode == 1 ? 1 : 0);
    q.byDevFlag2 = flag;
    q.nTag = deviceId;
    q.nChannel = channel;
    q.nStart = qint32(start.toSecsSinceEpoch());
    q.nEnd = qint32(end.toSecsSinceEpoch());
    q.nRecordType = code;
    q.nMaxRows = CDevRecordSearchWidget::MaxRows;
    return q;
}

} // namespace

bool CDevRecordSearchWidget::BuildSingleQuery()
{
    if (!ReadSpan())
        return false;
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        // An empty run is what makes GetSearchKey fall back to the single query's key.
        m_run.queries.clear();
        m_run.index = 0;
    }
    if (m_selected.isEmpty()) {
        ShowTip("Tip.Please select one channel to search!");
        return false;
    }
    const SelectedChannel &first = m_selected.first();
    const RecordQuery query = NewQuery(m_pictureMode, first.deviceId, first.channel, m_start, m_end, m_recordType, 0);
    std::lock_guard<std::mutex> lock(m_runMutex);
    m_single = query;
    return true;
}

bool CDevRecordSearchWidget::BuildMultiQueries()
{
    // The list is built in a local vector and moved in under the lock at the end, so the result
    // loop sees either the old run or the complete new one.
    if (!ReadSpan())
        return false;
    if (m_selected.isEmpty()) {
        ShowTip("Tip.Please select channel to search!");
        return false;
    }
    const int code = m_pictureMode == 1 ? kMultiPictureCode : m_recordType;
    std::vector<RecordQuery> queries;
    for (const SelectedChannel &s : m_selected) {
        DeviceRef device(StoredDevice(s.deviceId));
        // A device that is no longer stored is left out, so the run can be shorter than the
        // selection. If it ends up empty, PostQuery(0) sends nothing and just enables the button.
        if (!device)
            continue;
        queries.push_back(NewQuery(m_pictureMode, device->ID, s.channel, m_start, m_end, code, device->DevFlag2));
    }
    std::lock_guard<std::mutex> lock(m_runMutex);
    m_run.queries = std::move(queries);
    m_run.index = 0;
    return true;
}

// Clears the old results, fixes the mode, builds the queries and posts the first one, in that
// order: PostQuery chooses between the run and the single query by m_multi. If a build fails, its
// prompt has been shown and nothing is sent.
void CDevRecordSearchWidget::slot_btnSearch()
{
    ClearQueryResults();
    const bool multi = m_checkMulti->isChecked();
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        m_multi = multi;
    }
    if (!(multi ? BuildMultiQueries() : BuildSingleQuery()))
        return;
    PostQuery(0);
    if (!m_selected.isEmpty()) {
        const SelectedChannel &first = m_selected.first();
        // Makes the first channel's row current, which is the row slot_ShowLastQueryResult later
        // reads.
        m_deviceTree->setCurrentItem(first.item);
        const QString span = QString("%1-%2").arg(m_start.toString("yyyy.MM.dd hh:mm:ss"),
                                                  m_end.toString("yyyy.MM.dd hh:mm:ss"));
        emit sig_Searched(first.deviceId, first.channel, span, 0);
    }
}

// Gives a query a new key, registers it and sends the request. In a run, index picks the query and
// becomes the current position; a single search ignores it. An index outside the run sends nothing
// and enables the button.
void CDevRecordSearchWidget::PostQuery(int index)
{
    CPlaybackSessionRegistry *registry = CPlaybackSessionRegistry::GetInstance();
    int key = 0;
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        if (m_multi) {
            if (index < 0 || index >= int(m_run.queries.size())) {
                key = -1;
            } else {
                key = int(CAppContext::GetInstance()->NewSequenceId());
                m_run.index = index;
                // The key goes into the query before SetQuery, so that the registry is handed a
                // query already carrying the key it is filed under.
                SetQueryKey(&m_run.queries[size_t(index)], key);
                registry->SetQuery(key, &m_run.queries[size_t(index)]);
            }
        } else {
            key = int(CAppContext::GetInstance()->NewSequenceId());
            SetQueryKey(&m_single, key);
            registry->SetQuery(key, &m_single);
        }
        if (key > 0)
            m_searchKey = key;
    }
    if (key < 0) {
        emit sig_EnableSearch(true);
        return;
    }
    // Sent with the lock released, so an answer that leads back into GetSearchKey or PostNextQuery
    // can't block on m_runMutex.
    CPlaybackHandle::GetInstance()->QueryRecordFiles(key);
}

// Advances the run by one query. With three queries, successive calls post 1 and 2, and the third
// finds 3 < 3 false and enables the button. After a single search the run is empty, so the first
// call already does that.
void CDevRecordSearchWidget::PostNextQuery()
{
    int next = -1;
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        if (m_run.index + 1 < int(m_run.queries.size()))
            next = m_run.index + 1;
    }
    if (next < 0) {
        emit sig_EnableSearch(true);
        return;
    }
    PostQuery(next);
}

// Returns the key of the run's query at index, which is 0 while that query is unposted. Out of
// range, byIndex asks for a strict answer and gets 0; without it, the single query's key is
// returned, but only if there is no run.
int CDevRecordSearchWidget::GetSearchKey(int index, bool byIndex)
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    const bool inRun = index >= 0 && index < int(m_run.queries.size());
    if (inRun)
        return QueryKey(m_run.queries[size_t(index)]);
    if (byIndex)
        return 0;
    return m_run.queries.empty() ? QueryKey(m_single) : 0;
}

int CDevRecordSearchWidget::CurrentSearchKey() const
{
    std::lock_guard<std::mutex> lock(m_runMutex);
    return m_searchKey;
}

void CDevRecordSearchWidget::EnableSearch(bool enable)
{
    emit sig_EnableSearch(enable);
}

// ---- Results of a searched channel --------------------------------------------------------------------------------

void CDevRecordSearchWidget::EmitChannelResults(int deviceId, int channel)
{
    std::vector<int> keys;
    {
        std::lock_guard<std::mutex> lock(m_runMutex);
        for (const RecordQuery &q : m_run.queries)
            if (q.nChannel == channel && q.nTag == deviceId)
                keys.push_back(QueryKey(q));
    }
    // The keys were copied out so that the signals go out unlocked; a receiver may then call
    // GetSearchKey without blocking.
    for (int key : keys) {
        if (key < 1)
            emit sig_ClearResult();
        else
            emit sig_chanelListChange(deviceId, channel, m_start, m_end, key);
    }
}

void CDevRecordSearchWidget::slot_chanelListChange(QTreeWidgetItem *item)
{
    if (!item)
        return;
    DeviceRef device(StoredDevice(item->data(0, RoleDevice).toInt()));
    if (!device)
        return;
    EmitChannelResults(device->ID, item->data(0, RoleId).toInt());
}

void CDevRecordSearchWidget::slot_ShowLastQueryResult()
{
    QTreeWidgetItem *item = m_deviceTree->currentItem();
    if (!item || item->data(0, RoleKind).toInt() != KindChannel)
        return;
    DeviceRef device(StoredDevice(item->data(0, RoleDevice).toInt()));
    if (!device)
        return;
    bool multi;
    int channel, key;
    {
        // Mode, channel and key are copied under one lock so that they belong to the same search.
        std::lock_guard<std::mutex> lock(m_runMutex);
        multi = m_multi;
        channel = m_single.nChannel;
        key = QueryKey(m_single);
    }
    if (multi)
        EmitChannelResults(device->ID, item->data(0, RoleId).toInt());
    else
        emit sig_chanelListChange(device->ID, channel, m_start, m_end, key);
}

// ---- Playback by time ---------------------------------------------------------------------------------------------

int CDevRecordSearchWidget::GetTimePlayList(TimePlaybackInfo *entries, int hour, int minute, int second,
                                            bool *synchronised)
{
    bool sync = m_checkMulti->isChecked();
    const QDate day = m_calendar->selectedDate();
    const QDateTime dayStart(day, QTime(0, 0, 0));
    const QDateTime from(day, QTime(hour, minute, second));
    const QDateTime end(day, m_timeEnd->time());
    if (synchronised)
        *synchronised = sync;
    // A null entries only asks for the mode: synchronised has already received the state of the
    // multi-channel box.
    if (!entries)
        return 0;
    if (!from.isValid() || from.toSecsSinceEpoch() >= end.toSecsSinceEpoch()) {
        ShowTip("Tip.The set time is error!");
        return 0;
    }
    if (m_selected.isEmpty()) {
        ShowTip("Tip.Please select channel to play!");
        return 0;
    }
    CPlaybackSessionRegistry *registry = CPlaybackSessionRegistry::GetInstance();
    // Without multi-channel only the oldest selected channel is taken. The cap of four matches the
    // room the caller must provide.
    const int take = sync ? qMin(int(MaxMultiChannels), m_selected.size()) : 1;
    int filled = 0;
    for (int i = 0; i < take; ++i) {
        const SelectedChannel &s = m_selected[i];
        DeviceRef device(StoredDevice(s.deviceId));
        if (!device || !registry->HasChannelQueryResult(s.deviceId, s.channel))
            continue;
        // filled moves on only for accepted channels, which leaves no gaps: if the second of three
        // has no result, the first and third land in entries 0 and 1 and 2 is returned.
        TimePlaybackInfo &e = entries[filled++];
        e = TimePlaybackInfo();
        e.DevID = s.deviceId;
        e.Channel = s.channel;
        e.DayStart = quint32(dayStart.toSecsSinceEpoch());
        e.PlayStart = quint32(from.toSecsSinceEpoch());
        e.PlayEnd = quint32(end.toSecsSinceEpoch());
    }
    // Replaces the box's state by the real outcome: four chosen channels of which one has results
    // play as a single one, not synchronised.
    if (synchronised)
        *synchronised = filled > 1;
    if (filled == 0)
        ShowTip("Tip.Please make sure you have searched the record!");
    return filled;
}
