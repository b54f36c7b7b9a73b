/*
 * Keeps the live view's tree of groups, devices, channels and alarm outputs, and turns clicks on
 * it into device commands. The items live in a hidden tree widget whose model the visible view
 * shows through a filter, so indexes must be mapped between the two. Each item points to a
 * TreeItemInfo record that says what it stands for. Group and device items also have a token,
 * stored in the data store, by which other layers name them; ItemOf turns it back into an item.
 * Login changes arrive through OnDeviceStateNotify as signals that add or remove the children,
 * while double clicks and menu choices check current state before they act.
 */
#include "devicetreewidget.h"

#include "core/appcontext.h"
#include "core/handletable.h"
#include "core/initlanguage.h"
#include "data/channelnaming.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "data/treeiteminfo.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "hub/hubdevice.h"
#include "mainwindow/mainwidget.h"
#include "media/decodechannel.h"
#include "core/startstep.h"
#include "widgets/myfiltertreeview.h"
#include "widgets/myfilterproxymodel.h"
#include "widgets/mytreewidget.h"
#include "widgets/tipsdlg.h"

#include <QAction>
#include <QCursor>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <atomic>
#include <cstring>

// The hidden widget that owns the items; it lends the view its model and maps indexes back to items.
class CDeviceTreeWidget::Items : public QMyTreeWidget
{
public:
    using QMyTreeWidget::QMyTreeWidget;
    using QTreeWidget::indexFromItem;
    using QTreeWidget::itemFromIndex;
};

namespace {

// Counts the TreeItemInfo records in existence: NewItem adds one, DeleteItem and the destructor
// take one off for each record freed. It covers all trees together.
std::atomic<int> g_liveNodes{0};

CDeviceTreeWidget::Hooks DefaultHooks()
{
    CDeviceTreeWidget::Hooks hooks;
    hooks.post = [](const MdlMessage &record) { CMainWidget::PostCommand(record); };
    hooks.stopSoundAll = [] { StopSoundAll(); };
    hooks.ask = [](const QString &textKey) {
        // Only a result of 1 counts as consent; any other way of leaving the dialog means no.
        TipsDlg tip;
        return tip.ShowTip(CInitLanguage::Translate(textKey), CInitLanguage::Translate(QStringLiteral("System.Prompt")),
                           false) == 1;
    };
    return hooks;
}

CDeviceTreeWidget::Hooks &CurrentHooks()
{
    // Created on first use and shared by all trees. It is returned by reference, so SetHooks and
    // ResetHooks change what later calls use.
    static CDeviceTreeWidget::Hooks hooks = DefaultHooks();
    return hooks;
}

const QString kStopRecordQuestion = QStringLiteral("Tip.This operation will stop local record,continue or not?");
const QString kTourQuestion = QStringLiteral(
    "Tip.The window is polling now,the operation will stop polling until you close the window again,continue or not?");

bool IsCamera(const DEVICE_INFO &device)
{
    // A device of these types is handled as a single picture: its own item opens channel 0, and it
    // gets no channel items below it.
    return device.DevType == 2 || device.DevType == 3;
}

QString DeviceText(const DEVICE_INFO &device)
{
    // The length is limited to the array size, so a name that fills the field without a
    // terminating zero is not read past its end. An empty name falls back to the address, cut the
    // same way.
    const QString name = QString::fromUtf8(device.DevName, int(qstrnlen(device.DevName, sizeof device.DevName)));
    return name.isEmpty() ? QString::fromUtf8(device.Adress, int(qstrnlen(device.Adress, sizeof device.Adress)))
                          : name;
}

// Channel and alarm-output counts come from the device: kept within what a tree can sensibly show.
int Clamped(int count, int most)
{
    // A negative count becomes 0 and a large one stops at the limit: with a limit of 256, -1 gives
    // 0 and 300 gives 256.
    return qBound(0, count, most);
}

// The active live pane and what the open and stream actions ask about it.
struct ActivePane
{
    int index = 0;
    bool exists = false;
    bool recording = false;
    bool touring = false; // the pane belongs to a running monitor plan
};

// Takes a snapshot of the active pane. With tourNeedsPlan the pane counts as touring only while a
// monitor plan runs; without it, DisplayKind 3 is enough. If the pane has no record, index is
// still filled in and the flags stay false.
ActivePane ReadActivePane(bool tourNeedsPlan)
{
    ActivePane a;
    CAppContext *ctx = CAppContext::GetInstance();
    a.index = ctx->m_activeLivePane.load();
    if (CPlayWndInfo *pane = ctx->GetLivePane(a.index)) {
        // The fields are copied under the pane mutex so that callers can put questions to the
        // operator afterwards without holding it.
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        a.exists = true;
        a.recording = pane->recording != 0;
        a.touring = pane->DisplayKind == 3 && (!tourNeedsPlan || ctx->m_runState.monitorPlanRunning.load() != 0);
    }
    return a;
}

// Local-recording flag and live state (open flag, stream) of a channel.
struct ChannelLive
{
    bool recording = false;
    int open = 0;
    int stream = 0;
};

ChannelLive ReadChannel(long deviceId, int channel)
{
    CDataManager *dm = CDataManager::GetInstance();
    const QByteArray key = CRunTimeTables::ChannelKey(int(deviceId), channel);
    ChannelLive c;
    c.recording = dm->IsChannelRecording(key) != 0;
    ChannelStateValues state;
    // A channel without a stored state reads as open 0 and stream 0, so callers treat it as not
    // shown.
    std::memset(&state, 0, sizeof state);
    if (dm->GetChannelState(key, &state)) {
        c.open = state.values[0];
        c.stream = state.values[1];
    }
    return c;
}

} // namespace

void CDeviceTreeWidget::SetHooks(const Hooks &hooks)
{
    // An empty member falls back to its default, so the code that calls a hook need not test it.
    // Setting only ask, for example, puts post and stopSoundAll back to their defaults.
    Hooks &current = CurrentHooks();
    const Hooks defaults = DefaultHooks();
    current.post = hooks.post ? hooks.post : defaults.post;
    current.stopSoundAll = hooks.stopSoundAll ? hooks.stopSoundAll : defaults.stopSoundAll;
    current.ask = hooks.ask ? hooks.ask : defaults.ask;
}

void CDeviceTreeWidget::ResetHooks()
{
    CurrentHooks() = DefaultHooks();
}

int CDeviceTreeWidget::LiveNodeCount()
{
    return g_liveNodes.load();
}

CDeviceTreeWidget::CDeviceTreeWidget(QWidget *parent)
    : QWidget(parent)
{
    // The order matters: SetupUi creates the view and layout used below, the hidden tree must
    // exist before its model is handed over, and Populate needs both.
    SetupUi();
    m_tree = new Items(this);
    m_tree->hide();
    m_tree->setColumnCount(1);
    CAppContext *ctx = CAppContext::GetInstance();
    setStyleSheet(ctx->GetOemType() == 2 ? QStringLiteral("background:rgb(0,0,0);color:rgb(255,255,255);")
                                         : ctx->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround")));
    m_view->setFocusPolicy(Qt::NoFocus);
    // From here on the view's indexes belong to its filter model, not to the tree. Code that
    // expands an item maps its index with mapFromSource, and ItemAt maps the other way.
    m_view->setModel(m_tree->model());
    m_view->setTreeDoubleClick(false);
    m_view->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->header()->setStretchLastSection(false);
    const QMargins margin = ctx->m_mainSideContentMargin;
    // The width left inside the side bar's margins. When positive it becomes a fixed width and
    // replaces the maximum of 200 from SetupUi; otherwise that maximum stays.
    const int width = ctx->m_mainSideWidth - margin.left() - margin.right();
    if (width > 0)
        setFixedWidth(width);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_layout->setSizeConstraint(QLayout::SetMaximumSize);

    connect(m_view, &QAbstractItemView::doubleClicked, this, &CDeviceTreeWidget::OnNMDblclkTree1);
    connect(m_view, &CMyFilterTreeView::rightClicked, this, &CDeviceTreeWidget::OnClickTreeItem);
    connect(m_view, &CMyFilterTreeView::leftClicked, this, &CDeviceTreeWidget::OnLeftClickTreeItem);
    // Emitted on the result loop's thread as well: queued to this (GUI) thread then.
    connect(this, &CDeviceTreeWidget::OnCreateDevChannelItem, this, &CDeviceTreeWidget::slot_CreateDevChannelItem);
    connect(this, &CDeviceTreeWidget::OnSetDevImage, this, &CDeviceTreeWidget::slot_SetDevImage);
    connect(this, &CDeviceTreeWidget::OnDeleteDevTreeItem, this, &CDeviceTreeWidget::slot_DeleteDevTreeItem);
    connect(CConfigureHandle::GetInstance(), &CConfigureHandle::sig_RefreshChannelName, this,
            &CDeviceTreeWidget::slot_RefreshChannelName);
    Populate();
}

CDeviceTreeWidget::~CDeviceTreeWidget()
{
    // Every node record goes with its item and no token outlives its item. The data store may already be
    // gone at this point (shut-down), so the links it holds are not cleared: they no longer resolve. The view
    // lets go of the items first, so that it does not follow every single removal.
    m_view->filterModel()->setSourceModel(nullptr);
    // Deleting an item takes it out of its parent or the tree, so asking for the first top item
    // again and again ends when none is left.
    while (QTreeWidgetItem *top = m_tree->topLevelItem(0)) {
        struct Subtree {
            static void Free(QSet<QTreeWidgetItem *> &tokens, QTreeWidgetItem *item)
            {
                // From the last: each removal from the front would move every sibling behind it.
                while (item->childCount())
                    Free(tokens, item->child(item->childCount() - 1));
                // Only group and device items are in the set. For channels and alarm outputs
                // remove returns false and the handle table is left alone.
                if (tokens.remove(item))
                    CHandleTable::Instance().UnregisterPointer(item);
                // The record has to be fetched before the item goes, because the only pointer to
                // it is in the item's data. Deleting the item does not free the record.
                TreeItemInfo *node = NodeOf(item);
                delete item;
                delete node;
                if (node)
                    --g_liveNodes;
            }
        };
        Subtree::Free(m_tokenItems, top);
    }
}

void CDeviceTreeWidget::SetupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CDeviceTreeWidget"));
    resize(200, 507);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMaximumSize(200, 16777215);
    m_layout = new QVBoxLayout(this);
    m_layout->setObjectName(QStringLiteral("verticalLayout"));
    m_layout->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_view = new CMyFilterTreeView(this);
    m_view->setObjectName(QStringLiteral("m_devTreeView"));
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_view->setMaximumSize(241, 16777215);
    m_view->setFocusPolicy(Qt::NoFocus);
    m_view->setStyleSheet(QString());
    m_view->setDropIndicatorShown(true);
    m_view->header()->setDefaultSectionSize(0);
    m_layout->addWidget(m_view);
    setWindowTitle(QStringLiteral("Form"));
}

QTreeWidget *CDeviceTreeWidget::TreeWidget() const
{
    return m_tree;
}

TreeItemInfo *CDeviceTreeWidget::NodeOf(const QTreeWidgetItem *item)
{
    // The record's address is kept as an integer in the item's data. A null item, or one without
    // that data, gives null, so callers test only the result.
    return item ? reinterpret_cast<TreeItemInfo *>(intptr_t(item->data(0, TreeItemInfoRole).toLongLong())) : nullptr;
}

QTreeWidgetItem *CDeviceTreeWidget::ItemOf(quint32 token) const
{
    if (!token)
        return nullptr;
    // The pointer is looked up in this tree's own set before anyone uses it. A token that is stale
    // or belongs to something else therefore gives null instead of an item that is gone.
    QTreeWidgetItem *item = TokenTo<QTreeWidgetItem>(token);
    return m_tokenItems.contains(item) ? item : nullptr;
}

QTreeWidgetItem *CDeviceTreeWidget::DeviceItem(long deviceId) const
{
    // Null covers both an unknown device and a known one that has no item in this tree.
    DeviceRef device(CDataManager::GetInstance()->GetDevice(int(deviceId)));
    return device ? ItemOf(device->TreeItem) : nullptr;
}

void CDeviceTreeWidget::SetIcon(QTreeWidgetItem *item, int kind, int state)
{
    item->setIcon(0, CAppContext::GetInstance()->Icon(kind, state));
    // Icon kind and state are packed into one number so that they can be read back from the item:
    // kind 3 with state 1 is stored as 31. States must stay below 10 to remain distinct.
    item->setData(0, IconStateRole, kind * 10 + state);
}

// Makes an item together with its record but attaches it to nothing and registers no token. The
// caller places it, and group and device callers also add it to m_tokenItems. For channels and
// alarm outputs id is the device's id and index the number within it.
QTreeWidgetItem *CDeviceTreeWidget::NewItem(int kind, int id, int index, const QString &text, int iconKind,
                                            int iconState)
{
    auto *node = new TreeItemInfo;
    ++g_liveNodes;
    node->kind = kind;
    node->id = id;
    node->channel = index;
    auto *item = new QTreeWidgetItem(QStringList(text));
    item->setData(0, TreeItemInfoRole, TreeItemInfoValue(node));
    SetIcon(item, iconKind, iconState);
    return item;
}

void CDeviceTreeWidget::Populate()
{
    // Filled outside the tree and put in whole: the view and its filter hear of one new row per top group, not of
    // every device (each of which would cost them a pass over the rows of its group).
    QList<QTreeWidgetItem *> tops;
    // While this pointer is set, CreateGroupItem collects new top groups in the local list instead
    // of putting them into the tree.
    m_detachedTops = &tops;
    // A termination signal cuts the start short: the window is closed unshown, its tree is not needed.
    CDataManager *dm = CDataManager::GetInstance();
    const std::vector<int> ids = dm->GetDeviceIds();
    CStartStep step("the live device tree", int(ids.size()));
    for (auto id = ids.begin(); id != ids.end() && step.Next(); ++id) {
        // A device that can no longer be found, or whose group cannot, gets no item.
        DeviceRef device(dm->GetDevice(*id));
        GroupEntry group;
        if (!device || dm->GetGroup(device->OrgID, &group) != 0)
            continue;
        if (QTreeWidgetItem *groupItem = CreateGroupItem(&group))
            AddDeviceItem(groupItem, device.get());
    }
    // The pointer must be cleared before the list goes out of scope, or a group created later
    // would be appended to a dead list.
    m_detachedTops = nullptr;
    m_tree->addTopLevelItems(tops);
    // Expanding has to wait until the items are in the tree, since a detached item has no index to
    // map.
    if (QTreeWidgetItem *first = m_tree->topLevelItem(0))
        m_view->expand(m_view->filterModel()->mapFromSource(m_tree->indexFromItem(first)));
}

// Returns the group's item and creates it, with any missing parents, on demand. The recursion
// reaches the root before anything is created, so items appear from the top down and a broken
// chain leaves nothing half built. A group that is its own parent is a root. For a new group C
// under B under A, A is made first, then B, then C.
QTreeWidgetItem *CDeviceTreeWidget::CreateGroupItem(GroupEntry *group, int depth)
{
    if (QTreeWidgetItem *existing = ItemOf(quint32(group->Value)))
        return existing;
    QTreeWidgetItem *parentItem = nullptr;
    if (group->ParentID != group->ID) {
        // Walk up to a root; a chain that never reaches one (a loop in the stored groups) shows nothing.
        GroupEntry parent;
        if (depth > MaxGroupDepth || CDataManager::GetInstance()->GetGroup(group->ParentID, &parent) != 0)
            return nullptr;
        parentItem = CreateGroupItem(&parent, depth + 1);
        if (!parentItem)
            return nullptr;
    }
    QTreeWidgetItem *item = NewItem(TreeItemInfo::Group, group->ID, 0,
                                    QString::fromUtf8(group->Name, int(qstrnlen(group->Name, sizeof group->Name))),
                                    0, 0);
    if (parentItem)
        parentItem->addChild(item);
    else if (m_detachedTops)
        m_detachedTops->append(item);
    else
        m_tree->addTopLevelItem(item);
    m_tokenItems.insert(item);
    // The caller's entry is only a copy, so the token has to be written back with ModifyGroup.
    // Without that, the next device of the group would not find this item and would create a
    // second one.
    group->Value = qint32(PointerToToken(item));
    CDataManager::GetInstance()->ModifyGroup(*group);
    return item;
}

QTreeWidgetItem *CDeviceTreeWidget::AddDeviceItem(QTreeWidgetItem *groupItem, DEVICE_INFO *device)
{
    const bool camera = IsCamera(*device);
    // A new device starts with icon state 1, the one OnDeviceStateNotify also sets for a device
    // that is not logged in. Its children come later, through slot_CreateDevChannelItem.
    QTreeWidgetItem *item = NewItem(TreeItemInfo::Device, int(device->ID), 0, DeviceText(*device), camera ? 3 : 1, 1);
    groupItem->addChild(item);
    m_tokenItems.insert(item);
    // The record a lookup hands out is the table's own: the link is what the device layer names the item by.
    device->SetTreeItem(item);
    return item;
}

QTreeWidgetItem *CDeviceTreeWidget::ItemAt(const QModelIndex &viewIndex) const
{
    if (!viewIndex.isValid())
        return nullptr;
    // Indexes of the filter model are mapped back, while others are taken as the tree's own, so
    // callers may pass either kind.
    const QModelIndex source = viewIndex.model() == m_view->filterModel()
                                   ? m_view->filterModel()->mapToSource(viewIndex)
                                   : viewIndex;
    return m_tree->itemFromIndex(source);
}

// ---- Changes from the device layer ----

void CDeviceTreeWidget::slot_AddDevice(long deviceId)
{
    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef device(dm->GetDevice(int(deviceId)));
    GroupEntry group;
    // A device that already has an item here is left alone, so a repeated notice does not add it
    // twice.
    if (!device || ItemOf(device->TreeItem) || dm->GetGroup(device->OrgID, &group) != 0)
        return;
    if (QTreeWidgetItem *groupItem = CreateGroupItem(&group))
        AddDeviceItem(groupItem, device.get());
}

void CDeviceTreeWidget::slot_UpdateDevice(long deviceId)
{
    DeviceRef device(CDataManager::GetInstance()->GetDevice(int(deviceId)));
    if (!device)
        return;
    QTreeWidgetItem *item = ItemOf(device->TreeItem);
    // Its group changed (another program's change merged in): the item
    // leaves the old group, with the groups it leaves empty, and the device
    // stands under its own.
    const TreeItemInfo *group = item && item->parent() ? NodeOf(item->parent()) : nullptr;
    // The old place must go before slot_AddDevice runs, because that method does nothing while the
    // device's link still resolves; DeleteItem clears it. If device 5 is the only child of group A
    // and moves to B, A is deleted with it and the device is created again under B. After that
    // item and group point to freed memory, hence the return.
    if (group && group->kind == TreeItemInfo::Group && group->id != device->OrgID) {
        QTreeWidgetItem *highest = FindEmptyAncestor(item);
        DeleteItem(highest ? highest : item, true);
        slot_AddDevice(deviceId);
        return;
    }
    const QString text = DeviceText(*device.get());
    if (item && item->text(0) != text)
        item->setText(0, text);
}

void CDeviceTreeWidget::slot_UpdateGroup(long groupId)
{
    GroupEntry group;
    if (CDataManager::GetInstance()->GetGroup(int(groupId), &group) != 0)
        return;
    QTreeWidgetItem *item = ItemOf(quint32(group.Value));
    const QString text = QString::fromUtf8(group.Name, int(qstrnlen(group.Name, sizeof group.Name)));
    // Only a changed caption is written. The group's position in the tree is not touched here.
    if (item && item->text(0) != text)
        item->setText(0, text);
}

void CDeviceTreeWidget::slot_DeleteDevTreeItem(quint32 treeItem, bool withItem)
{
    QTreeWidgetItem *item = ItemOf(treeItem);
    if (!item)
        return;
    // With withItem the item goes, together with the groups it would leave empty. Without it only
    // the children go, and the item stays as the place of a device that is offline.
    if (withItem) {
        QTreeWidgetItem *highest = FindEmptyAncestor(item);
        DeleteItem(highest ? highest : item, true);
    } else {
        DeleteItem(item, false);
    }
}

void CDeviceTreeWidget::slot_DestroyDevChannelItem(quint32 treeItem)
{
    slot_DeleteDevTreeItem(treeItem, false);
}

QTreeWidgetItem *CDeviceTreeWidget::FindEmptyAncestor(QTreeWidgetItem *item) const
{
    QTreeWidgetItem *highest = nullptr;
    // Climbs as long as the item below is the group's only child and returns the highest such
    // group, or null if none would become empty. It must run before the deletion, as it counts the
    // item itself. For A > B > device with nothing else in either, the result is A; if A has
    // another child, it is B.
    for (QTreeWidgetItem *p = item->parent(); p && p->childCount() == 1; p = p->parent()) {
        const TreeItemInfo *node = NodeOf(p);
        if (!node || node->kind != TreeItemInfo::Group)
            break;
        highest = p;
    }
    return highest;
}

// Removes the subtree from the leaves up. Children are always deleted whole; withItem decides only
// about the item first passed in.
void CDeviceTreeWidget::DeleteItem(QTreeWidgetItem *item, bool withItem)
{
    while (item->childCount())
        DeleteItem(item->child(item->childCount() - 1), true);
    if (!withItem)
        return;
    TreeItemInfo *node = NodeOf(item);
    if (m_tokenItems.remove(item)) {
        // The token is read while the item is still registered, because the links below are
        // compared with it and the table entry is released last.
        const quint32 token = CHandleTable::Instance().TokenOf(item);
        CDataManager *dm = CDataManager::GetInstance();
        if (node && node->kind == TreeItemInfo::Group) {
            GroupEntry group;
            // The link is cleared only if it still names this item, so one that has since been set
            // to a newer item survives. The group is a copy and needs ModifyGroup, whereas the
            // device's field is changed directly.
            if (dm->GetGroup(node->id, &group) == 0 && quint32(group.Value) == token) {
                group.Value = 0;
                dm->ModifyGroup(group);
            }
        } else if (node) {
            DeviceRef device(dm->GetDevice(node->id));
            if (device && device->TreeItem == token)
                device->TreeItem = 0;
        }
        CHandleTable::Instance().Unregister(token);
    }
    delete item;
    if (node) {
        delete node;
        --g_liveNodes;
    }
}

void CDeviceTreeWidget::slot_CreateDevChannelItem(quint32 treeItem, long deviceId, int channelCount, int alarmOutputs,
                                                  bool camera)
{
    QTreeWidgetItem *item = ItemOf(treeItem);
    // Existing children end the call, so a second login notice does not double the list. New
    // counts therefore take effect only after the old children have been removed.
    if (!item || item->childCount())
        return;
    QList<QTreeWidgetItem *> children;
    if (!camera) {
        ChannelNameBlock names;
        const bool haveNames = CDataManager::GetInstance()->GetChannelNames(int(deviceId), &names) == 0;
        const int channels = Clamped(channelCount, CAppContext::LivePaneCount * 4);
        for (int n = 0; n < channels; ++n)
            children.append(NewItem(TreeItemInfo::Channel, int(deviceId), n,
                                    ChannelNaming::Text(haveNames ? &names : nullptr, n), 2, 1));
    }
    const QString outputText = CInitLanguage::Translate(QStringLiteral("Dev.Alarm output Channel"));
    const int outputs = Clamped(alarmOutputs, 256);
    // The index starts at 0 and the caption at 1: k = 0 is shown as output 1, but commands for it
    // carry 0.
    for (int k = 0; k < outputs; ++k)
        children.append(NewItem(TreeItemInfo::AlarmOutput, int(deviceId), k, outputText + QString::number(k + 1), 4, 1));
    if (children.isEmpty())
        return;
    // The children are added in one call, so the view and its filter handle a single insertion
    // instead of one for each child.
    item->addChildren(children);
    if (!camera)
        m_view->expand(m_view->filterModel()->mapFromSource(m_tree->indexFromItem(item)));
}

void CDeviceTreeWidget::slot_SetDevImage(quint32 treeItem, int state, bool camera)
{
    if (QTreeWidgetItem *item = ItemOf(treeItem))
        SetIcon(item, camera ? 3 : 1, state);
}

void CDeviceTreeWidget::slot_SetChannelImage(quint32 treeItem, int index, int state, bool camera, bool alarmOutput)
{
    QTreeWidgetItem *item = ItemOf(treeItem);
    if (!item)
        return;
    // A camera has no channel items, so its picture state is shown on the device item itself.
    if (camera && !alarmOutput) {
        SetIcon(item, 3, state);
        return;
    }
    const int kind = alarmOutput ? TreeItemInfo::AlarmOutput : TreeItemInfo::Channel;
    // Channels and alarm outputs are siblings and both count from 0, so the child is found by kind
    // and number. Its row would not do: after 4 channels, output 0 stands in row 4.
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        TreeItemInfo *node = NodeOf(child);
        if (!node || node->kind != kind || node->channel != index)
            continue;
        SetIcon(child, alarmOutput ? 4 : 2, state);
        // Icon state 0 means the output is on. DoubleClickItem reads this flag to decide which way
        // to switch.
        if (alarmOutput)
            node->outputOn = state == 0 ? 1 : 0;
        return;
    }
}

void CDeviceTreeWidget::slot_RefreshChannelName(long deviceId)
{
    QTreeWidgetItem *item = DeviceItem(deviceId);
    if (!item)
        return;
    ChannelNameBlock names;
    const bool haveNames = CDataManager::GetInstance()->GetChannelNames(int(deviceId), &names) == 0;
    for (int i = 0; i < item->childCount(); ++i) {
        QTreeWidgetItem *child = item->child(i);
        const TreeItemInfo *node = NodeOf(child);
        // Alarm outputs share the parent, so they are skipped and keep their captions.
        if (node && node->kind == TreeItemInfo::Channel)
            child->setText(0, ChannelNaming::Text(haveNames ? &names : nullptr, node->channel));
    }
}

// Treats the message only as a hint that something changed: the login state itself is read from
// the data store. State 2 brings the children and icon state 0, any other state icon state 1 and
// no children. The work goes out as signals because this may run off the GUI thread. Alarm outputs
// are passed on only for DevFac 3. A token of 0 is harmless, since the slots find no item for it.
void CDeviceTreeWidget::OnDeviceStateNotify(const MdlMessage &record)
{
    if (record.code != 1)
        return;
    CDataManager *dm = CDataManager::GetInstance();
    const int id = record.param[MDL_PARAM_DEVICE];
    DeviceRef device(dm->GetDevice(id));
    if (!device)
        return;
    const bool camera = IsCamera(*device.get());
    const quint32 token = device->TreeItem;
    if (dm->GetLoginState(id) == 2) {
        emit OnCreateDevChannelItem(token, id, device->TotalChannel, device->DevFac == 3 ? device->AlarmOutChannel : 0,
                                    camera);
        emit OnSetDevImage(token, 0, camera);
    } else {
        emit OnSetDevImage(token, 1, camera);
        emit OnDeleteDevTreeItem(token, false);
    }
}

// ---- The operator's actions ----

bool CDeviceTreeWidget::Ask(const QString &textKey)
{
    return CurrentHooks().ask(textKey);
}

void CDeviceTreeWidget::OnLeftClickTreeItem(const QModelIndex &index, QMouseEvent *event)
{
    const TreeItemInfo *node = NodeOf(ItemAt(index));
    if (!node || node->kind != TreeItemInfo::Group || !event)
        return;
    // A press on the indentation or the branch mark is the view's own.
    if (event->pos().x() < m_view->visualRect(index).left())
        return;
    // A click on a group's caption opens or closes it; other kinds of item have returned above.
    m_view->setExpanded(index, !m_view->isExpanded(index));
}

void CDeviceTreeWidget::OnNMDblclkTree1(const QModelIndex &index)
{
    // The click counts only if its row is also the view's current one.
    if (!index.isValid() || index != m_view->currentIndex())
        return;
    DoubleClickItem(ItemAt(index));
}

void CDeviceTreeWidget::DoubleClickItem(QTreeWidgetItem *item)
{
    const TreeItemInfo *node = NodeOf(item);
    if (!node || node->kind == TreeItemInfo::Group)
        return;
    CDataManager *dm = CDataManager::GetInstance();
    // Channel and alarm-output records carry their device's id, so this lookup works for each kind
    // that gets past the group check.
    DeviceRef device(dm->GetDevice(node->id));
    if (!device)
        return;
    // A camera opens its single picture at once. Any other device is logged in, and only from
    // login state 0, so double clicking in another state does not start a second login.
    switch (node->kind) {
    case TreeItemInfo::Device:
        if (IsCamera(*device.get()))
            OpenChannel(*device.get(), 0);
        else if (dm->GetLoginState(node->id) == 0)
            CDeviceHandle::GetInstance()->LoginDevice(node->id);
        break;
    case TreeItemInfo::Channel:
        OpenChannel(*device.get(), node->channel);
        break;
    case TreeItemInfo::AlarmOutput:
        // A toggle: the icon follows when the device confirms.
        CConfigureHandle::GetInstance()->SetAlarmOutput(node->id, node->channel, 1, node->outputOn == 0 ? 1 : 0);
        break;
    default:
        break;
    }
}

// Works as a toggle on the channel. An open one is closed wherever it is shown; a closed one opens
// in the active pane, after which the next pane becomes active. The questions come before any
// change, so a refusal leaves everything as it was.
void CDeviceTreeWidget::OpenChannel(const DEVICE_INFO &device, int channel)
{
    const ActivePane pane = ReadActivePane(true);
    const ChannelLive live = ReadChannel(device.ID, channel);
    CDeviceHandle *devices = CDeviceHandle::GetInstance();
    if (live.open == 1) {
        // Shown somewhere: the double click closes it everywhere.
        if (live.recording && !Ask(kStopRecordQuestion))
            return;
        devices->CloseChannelWindows(device.ID, channel);
        return;
    }
    if (pane.touring && !Ask(kTourQuestion))
        return;
    // One question covers both recordings, the channel's own and that of the pane about to be
    // reused.
    if ((live.recording || pane.recording) && !Ask(kStopRecordQuestion))
        return;
    // Devices with bIp of 3 or more open on stream 2, all others on stream 1.
    const int stream = device.bIp >= 3 ? 2 : 1;
    devices->OpenVideo(device.ID, channel, stream, pane.index, 1);
    // Successive double clicks fill successive panes.
    CMainWidget::EmitSetActiveWnd(pane.index + 1);
}

// Decides what may be done with an item right now; an empty list means no menu. RunMenuAction asks
// again before it acts, so a rule changed here holds for both display and execution. A logged-in
// device with factory 0, type 1, bIp 0 and no talk formats gets SyncTime, RefreshChannelNames,
// OpenAllMain, OpenAllSub and CloseAll, with RemoteConfig in front if the user has the right.
QList<int> CDeviceTreeWidget::MenuEntries(QTreeWidgetItem *item) const
{
    const TreeItemInfo *node = NodeOf(item);
    if (!node)
        return {};
    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef device(dm->GetDevice(node->id));
    if (!device)
        return {};
    if (node->kind == TreeItemInfo::Channel)
        return {MainStream, SubStream};
    if (node->kind != TreeItemInfo::Device)
        return {};
    const bool camera = IsCamera(*device.get());
    const int factory = device->DevFac;
    const int state = dm->GetLoginState(node->id);
    QList<int> entries;
    // In login state 0 a camera can still be opened, which matches the double click; other devices
    // offer nothing until they are logged in.
    if (state == 0) {
        if (camera && factory != 12)
            entries << MainStream << SubStream;
        return entries;
    }
    if (state != 2)
        return entries;
    // Factory 1 ends here, so none of the talk, name or stream entries below reach it.
    if (factory == 1) {
        if (camera)
            entries << SyncTime;
        return entries;
    }
    if (factory == 0 && device->DevType != 3) {
        // The remote configuration is a device-management page: only for users who may manage devices.
        if (dm->HasRight(RightDeviceManage))
            entries << RemoteConfig;
        entries << SyncTime;
    }
    if (factory == 10)
        entries << SyncTime;
    // Talk needs at least one format reported by the device.
    TalkFormatList talk;
    if (dm->GetStreamInfo(node->id, &talk) == 0 && talk.nCount > 0)
        entries << Talk;
    if (factory != 6 && factory != 7 && !camera)
        entries << RefreshChannelNames;
    if (!camera) {
        // Factory 12 can only close its channels from here, and a device with bIp 3 is not offered
        // the main stream for all.
        if (factory == 12)
            entries << CloseAll;
        else if (device->bIp == 3)
            entries << OpenAllSub << CloseAll;
        else
            entries << OpenAllMain << OpenAllSub << CloseAll;
    } else if (factory != 12) {
        entries << MainStream << SubStream;
    }
    return entries;
}

void CDeviceTreeWidget::OnClickTreeItem(const QModelIndex &index)
{
    QTreeWidgetItem *item = ItemAt(index);
    const QList<int> entries = MenuEntries(item);
    if (entries.isEmpty())
        return;
    // Read once for the whole menu. A value of 0 means no talk is running, so the entry reads as
    // stop only for the device being talked to.
    const int talking = CAppContext::GetInstance()->m_talkDeviceId.load();
    QMenu menu;
    for (int entry : entries) {
        QString key;
        switch (entry) {
        case RemoteConfig: key = QStringLiteral("Dev.RemoteConfig"); break;
        case SyncTime: key = QStringLiteral("Dev.Sync time"); break;
        case Talk:
            key = talking != 0 && talking == NodeOf(item)->id ? QStringLiteral("Dev.StopTalk")
                                                              : QStringLiteral("Dev.StartTalk");
            break;
        case RefreshChannelNames: key = QStringLiteral("Dev.Refresh ChanName"); break;
        case MainStream: key = QStringLiteral("Dev.Main Stream"); break;
        case SubStream: key = QStringLiteral("Dev.Extern Stream"); break;
        case OpenAllMain: key = QStringLiteral("Dev.Open All MainStream"); break;
        case OpenAllSub: key = QStringLiteral("Dev.Open All SubStream"); break;
        default: key = QStringLiteral("Dev.Close All Channel"); break;
        }
        // The entry's number travels in the action's data, and Onmenutriggered reads it back from
        // there.
        menu.addAction(CInitLanguage::Translate(key))->setData(entry);
    }
    connect(&menu, &QMenu::triggered, this, &CDeviceTreeWidget::Onmenutriggered);
    // exec returns only when the menu is closed, so the menu can live on the stack. The handler
    // looks up the view's current row again and does not use the item found above, which may have
    // been deleted meanwhile.
    menu.exec(QCursor::pos());
}

void CDeviceTreeWidget::Onmenutriggered(QAction *action)
{
    if (action)
        RunMenuAction(ItemAt(m_view->currentIndex()), action->data().toInt());
}

void CDeviceTreeWidget::RunMenuAction(QTreeWidgetItem *item, int action)
{
    // Only what the item's menu offers runs: the same conditions, the right to manage devices included.
    if (!MenuEntries(item).contains(action))
        return;
    const TreeItemInfo *node = NodeOf(item);
    DeviceRef device(CDataManager::GetInstance()->GetDevice(node->id));
    if (!device)
        return;
    const long id = node->id;
    CDeviceHandle *devices = CDeviceHandle::GetInstance();
    switch (action) {
    case RemoteConfig:
        setCursor(Qt::WaitCursor);
        if (g_MainWidget)
            g_MainWidget->slot_ShowRemoteConfigure(device.get());
        setCursor(Qt::ArrowCursor);
        break;
    case SyncTime: {
        MdlMessage sync;
        // Clearing the message first makes the fields not set below go out as zero.
        std::memset(&sync, 0, sizeof sync);
        sync.code = 275;
        sync.kind = MDL_KIND_NOTIFY;
        sync.param[MDL_PARAM_DEVICE] = qint32(id);
        CurrentHooks().post(sync);
        break;
    }
    case Talk:
        ToggleTalk(*device.get());
        break;
    case RefreshChannelNames:
        CConfigureHandle::GetInstance()->RequestDeviceInfo(id);
        break;
    case MainStream:
    case SubStream:
        // A channel item names its own channel. On a device item these entries are offered only
        // for cameras, whose picture is channel 0.
        ChooseStream(*device.get(), node->kind == TreeItemInfo::Channel ? node->channel : 0,
                     action == MainStream ? 1 : 2);
        break;
    case OpenAllMain:
    case OpenAllSub:
        OpenAll(*device.get(), action == OpenAllMain ? 1 : 2);
        break;
    case CloseAll:
        for (int c = 0; c < Clamped(device->TotalChannel, CAppContext::LivePaneCount * 4); ++c)
            devices->CloseChannelWindows(id, c);
        break;
    default:
        break;
    }
}

// Only one talk runs at a time. While device 7 is talking, choosing 7 just stops it; choosing 9
// silences live sound, stops 7 and then starts 9.
void CDeviceTreeWidget::ToggleTalk(const DEVICE_INFO &device)
{
    CDeviceHandle *devices = CDeviceHandle::GetInstance();
    const int talking = CAppContext::GetInstance()->m_talkDeviceId.load();
    if (talking == int(device.ID)) {
        devices->StopTalk(device.ID);
        return;
    }
    // Live sound is refused while a talk runs: silence it first.
    CurrentHooks().stopSoundAll();
    if (talking != 0)
        devices->StopTalk(talking);
    devices->StartTalk(device.ID, 2);
}

// Switches a channel to the given stream, or closes it if that stream is already shown. If it is
// open on stream 1 and 2 is chosen, its windows are closed and stream 2 opens in the active pane.
// All questions come before the first close, so a refusal changes nothing.
void CDeviceTreeWidget::ChooseStream(const DEVICE_INFO &device, int channel, int stream)
{
    const ActivePane pane = ReadActivePane(false);
    const ChannelLive live = ReadChannel(device.ID, channel);
    CDeviceHandle *devices = CDeviceHandle::GetInstance();
    if (live.open == 1 && live.stream == stream) {
        // Choosing the stream that is shown closes the channel.
        if (live.recording && !Ask(kStopRecordQuestion))
            return;
        devices->CloseChannelWindows(device.ID, channel);
        return;
    }
    // A channel that is not open needs an active pane to appear in; without one there is nothing
    // to do, and no question is asked.
    if (live.open != 1 && !pane.exists)
        return;
    if (pane.touring && !Ask(kTourQuestion))
        return;
    // For an open channel both recordings are at stake, as its windows close and the pane is
    // reused. For one that is not open only the pane's recording counts.
    const bool recording = live.open == 1 ? live.recording || pane.recording : pane.recording;
    if (recording && !Ask(kStopRecordQuestion))
        return;
    if (live.open == 1)
        devices->CloseChannelWindows(device.ID, channel);
    if (pane.exists)
        devices->OpenVideo(device.ID, channel, stream, pane.index, 1);
}

// Spreads the channels over the panes shown, starting at the active one and wrapping round, until
// channels or panes run out. With 4 panes, pane 2 active and 6 channels, channels 0 to 3 go to
// panes 2, 3, 0 and 1; pane is then back at 2 and the loop ends, leaving channels 4 and 5
// untouched.
void CDeviceTreeWidget::OpenAll(const DEVICE_INFO &device, int stream)
{
    CAppContext *ctx = CAppContext::GetInstance();
    const int start = ctx->m_activeLivePane.load();
    // At least one pane is assumed, so a count of 0 still lets the first channel open.
    const int shown = qMax(1, ctx->m_livePaneCount.load());
    CDeviceHandle *devices = CDeviceHandle::GetInstance();
    int pane = start;
    const int channels = Clamped(device.TotalChannel, CAppContext::LivePaneCount * 4);
    for (int c = 0; c < channels; ++c) {
        // Closing first takes the channel out of any pane where it is already shown, so it ends up
        // only in its new one.
        devices->CloseChannelWindows(device.ID, c);
        devices->OpenVideo(device.ID, c, stream, pane, 1);
        pane = pane + 1 >= shown ? 0 : pane + 1;
        if (pane == start)
            break;
    }
    // The pane after the last one filled becomes active: 3 channels from pane 2 of 4 fill 2, 3 and
    // 0, and pane 1 is next.
    CMainWidget::EmitSetActiveWnd(pane);
}
