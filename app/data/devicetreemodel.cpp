/*
 * Keeps a tree of groups, devices and channels in step with the data manager's tables. Each item
 * made here has a heap record whose address the item carries as a number, so items must leave
 * through the removal path that frees the records first. Groups are not listed for their own sake:
 * one gets an item when an accepted device needs it, and loses it when its last child goes. Two
 * indexes, by group id and by group and device id, spare a walk of the tree; creating and removing
 * items must keep them in step with it.
 */
#include "devicetreemodel.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "datamanager.h"
#include "core/startstep.h"

#include <cstring>

QPointer<QObject> CDeviceTreeModel::s_signalSource;
QPointer<QObject> CDeviceTreeModel::s_configureSource;
// The addresses of the records now alive, shared by every model of this class. NewItem adds one
// and ForgetRecords takes it out, so a number kept from an item can be tested before it is used as
// a pointer.
QSet<qlonglong> CDeviceTreeModel::s_liveNodes;

namespace {

// Group chains deeper than this are taken for a loop in the stored parents.
const int kMaxGroupDepth = 256;

// The length is bounded by the field's width, so a name that fills its field with no closing zero
// is still read within it.
QString FieldText(const char *field, size_t width)
{
    return QString::fromUtf8(field, int(strnlen(field, width)));
}

// Holds a device record for one step and gives it back.
struct DeviceRef
{
    // Takes over the reference the data manager handed out; null is accepted, so a failed lookup
    // can be wrapped and tested afterwards.
    explicit DeviceRef(DEVICE_INFO *d)
        : device(d)
    {
    }
    ~DeviceRef()
    {
        if (device)
            device->Release();
    }
    // A copy would release the same reference a second time.
    DeviceRef(const DeviceRef &) = delete;
    DeviceRef &operator=(const DeviceRef &) = delete;
    DEVICE_INFO *device;
};

} // namespace

CDeviceTreeModel::CDeviceTreeModel(QObject *parent)
    : QStandardItemModel(0, 1, parent)
{
}

CDeviceTreeModel::~CDeviceTreeModel()
{
    // Deleting an item does not delete its record, which the item knows only as a number, so the
    // records are freed here while the items still exist.
    ClearTree();
}

void CDeviceTreeModel::SetDeviceSignalSource(QObject *source)
{
    s_signalSource = source;
}

void CDeviceTreeModel::SetConfigureSignalSource(QObject *source)
{
    s_configureSource = source;
}

void CDeviceTreeModel::ConnectChannelNameSignals()
{
    // Emitted on the result loop: the slot runs queued on this model's thread.
    if (QObject *source = s_configureSource.data()) {
        // Both signals carry a device id and end in the same slot. With no source set yet, or one
        // already destroyed, nothing is connected, so the source must be set first; a second call
        // would make the slot run twice for each signal.
        connect(source, SIGNAL(sig_RefreshChannelName(long)), this, SLOT(slot_RefreshChannelName(long)));
        connect(source, SIGNAL(sig_deviceLogined(long)), this, SLOT(slot_RefreshChannelName(long)));
    }
}

// Turns a number taken from an item back into its record, or null when it is zero or its record
// has been freed. The set is asked before the number is treated as a pointer.
const TreeItemInfo *CDeviceTreeModel::FindNode(qlonglong value)
{
    if (value == 0 || !s_liveNodes.contains(value))
        return nullptr;
    return reinterpret_cast<const TreeItemInfo *>(intptr_t(value));
}

// Answers true to a view that asks for removal, as after a drag, though nothing goes. RemoveItem
// is not stopped by this, since it calls the items' own row removal, which does not pass through
// here.
bool CDeviceTreeModel::removeRows(int, int, const QModelIndex &)
{
    // Rows go only through RemoveItem, which frees their records.
    return true;
}

QString CDeviceTreeModel::DeviceText(const DEVICE_INFO &device)
{
    const QString name = FieldText(device.DevName, sizeof device.DevName);
    return name.isEmpty() ? FieldText(device.Adress, sizeof device.Adress) : name;
}

QString CDeviceTreeModel::StoredChannelName(int channel, const ChannelNameBlock &names)
{
    // An empty result makes ChannelText fall back to the numbered name.
    if (channel < 0 || channel >= KOVO_NAME_CHANNELS)
        return QString();
    return FieldText(names.entries[channel].szName, sizeof names.entries[channel].szName);
}

QString CDeviceTreeModel::ChannelText(int channel, bool namesRead, const ChannelNameBlock &names)
{
    const QString stored = namesRead ? StoredChannelName(channel, names) : QString();
    if (!stored.isEmpty())
        return stored;
    // Channels count from 0 but are shown from 1: channel 0 with no stored name reads as the
    // translated word followed by 1.
    return QStringLiteral("%1%2").arg(CInitLanguage::Translate(QStringLiteral("Channel"))).arg(channel + 1);
}

QStandardItem *CDeviceTreeModel::NewItem(const QString &text, int iconKind, Qt::ItemFlags flags, int kind, int id,
                                         int channel, int channelKind)
{
    QStandardItem *item = new QStandardItem(CAppContext::GetInstance()->Icon(iconKind, 0), text);
    item->setFlags(flags);
    TreeItemInfo *info = new TreeItemInfo;
    info->kind = kind;
    info->id = id;
    info->channel = channel;
    info->channelKind = channelKind;
    // ForgetRecords makes the number from the record by the same call, so the entry added to the
    // live set here is the one it later removes.
    const QVariant value = TreeItemInfoValue(info);
    item->setData(value, TreeItemInfoRole);
    s_liveNodes.insert(value.toLongLong());
    return item;
}

void CDeviceTreeModel::BuildTree()
{
    // A root made here is filled outside the model and put in whole: views and filters hear of one new row, not
    // of every device and channel.
    m_building = true;
    // A termination signal cuts the start short: the window is closed unshown, its models are not needed.
    CStartStep step(metaObject()->className());
    CDataManager *dm = CDataManager::GetInstance();
    // Each step of the walk yields a held record; the guard releases it at the end of the round,
    // on continue and break too.
    for (DEVICE_INFO *d = dm->GetFirstDevice(); d; d = dm->GetNextDevice()) {
        DeviceRef ref(d);
        if (!step.Next())
            break;
        if (!AcceptsDevice(*d))
            continue;
        GroupEntry group;
        QStandardItem *groupItem = nullptr;
        // A device whose group is not in the table, or whose chain of parents does not reach the
        // root, is left out.
        if (dm->GetGroup(d->OrgID, &group) == 0 && EnsureGroupItem(group, &groupItem) == 0)
            AddDeviceItem(groupItem, int(d->ID));
    }
    m_building = false;
    // A root without a model was made during this build and goes in now, even if the build was cut
    // short; one that was already in the model is not added twice.
    if (m_rootItem && !m_rootItem->model())
        appendRow(m_rootItem);
}

// Finds the group's item or creates it, with any missing parents first. With group 7 under 3 and 3
// under 1, its own parent, the calls go down to 1 and the items are then made in the order 1, 3,
// 7. On failure it returns -1 and leaves the caller's pointer untouched.
int CDeviceTreeModel::EnsureGroupItem(const GroupEntry &group, QStandardItem **item, int depth)
{
    if (QStandardItem *found = FindGroupItem(m_rootItem, group.ID)) {
        *item = found;
        return 0;
    }
    const Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    const QString text = FieldText(group.Name, sizeof group.Name);
    if (group.ParentID == group.ID) {
        // One root: a second group that claims to be it has no place.
        if (m_rootItem)
            return -1;
        m_rootItem = NewItem(text, 0, flags, TreeItemInfo::Group, group.ID);
        DecorateGroupItem(m_rootItem);
        m_groupItems.insert(group.ID, m_rootItem);
        if (!m_building)
            appendRow(m_rootItem);
        *item = m_rootItem;
        return 0;
    }
    GroupEntry parent;
    QStandardItem *parentItem = nullptr;
    // The parent must be settled before this group's item is made, so a failed chain leaves no
    // loose item. Two groups naming each other as parent recurse to the depth limit and then all
    // fail.
    if (depth >= kMaxGroupDepth || CDataManager::GetInstance()->GetGroup(group.ParentID, &parent) != 0
        || EnsureGroupItem(parent, &parentItem, depth + 1) != 0)
        return -1;
    QStandardItem *created = NewItem(text, 0, flags, TreeItemInfo::Group, group.ID);
    DecorateGroupItem(created);
    m_groupItems.insert(group.ID, created);
    parentItem->appendRow(created);
    *item = created;
    return 0;
}

// Reads the device afresh by id and does nothing if it is gone. It does not look for an existing
// item: calling it twice adds two.
void CDeviceTreeModel::AddDeviceItem(QStandardItem *groupItem, int deviceId)
{
    DeviceRef ref(CDataManager::GetInstance()->GetDevice(deviceId));
    if (!ref.device || !groupItem)
        return;
    QStandardItem *item = NewItem(DeviceText(*ref.device), 1, DeviceFlags(), TreeItemInfo::Device, deviceId);
    DecorateDeviceItem(item, *ref.device);
    groupItem->appendRow(item);
    // Of two items of one device in one group, the first is the one found.
    if (const TreeItemInfo *group = TreeItemInfoOf(groupItem)) {
        if (!m_deviceItems.contains(qMakePair(group->id, deviceId)))
            m_deviceItems.insert(qMakePair(group->id, deviceId), item);
    }
    AddChannelItems(item, *ref.device);
    AddAlarmInputItems(item, *ref.device);
}

QStandardItem *CDeviceTreeModel::FindGroupItem(QStandardItem *from, int groupId) const
{
    if (!from)
        return nullptr;
    QStandardItem *item = m_groupItems.value(groupId);
    if (!item)
        return nullptr;
    // The item must lie at or below the start of the search.
    for (QStandardItem *up = item; up; up = up->parent()) {
        // Reaching the start proves the item is in that subtree; the index alone covers the whole
        // tree.
        if (up == from)
            return item;
    }
    return nullptr;
}

QStandardItem *CDeviceTreeModel::FindDeviceItem(int deviceId, int groupId) const
{
    DeviceRef ref(CDataManager::GetInstance()->GetDevice(deviceId));
    // The device's current group wins; the caller's group id counts only when the record is gone.
    // After a change of group the search therefore looks in the new group and finds nothing, which
    // slot_UpDateDevice relies on.
    QStandardItem *groupItem = FindGroupItem(m_rootItem, ref.device ? ref.device->OrgID : groupId);
    const TreeItemInfo *group = TreeItemInfoOf(groupItem);
    if (!groupItem || !group)
        return nullptr;
    QStandardItem *item = m_deviceItems.value(qMakePair(group->id, deviceId));
    return item && item->parent() == groupItem ? item : nullptr;
}

// Finds the highest group that would be left empty if the item went, or null if none would. For
// root, A, B, device, where A and B have one child each, it gives A; if A has another child, it
// gives B. The root is never given.
QStandardItem *CDeviceTreeModel::FindEmptyAncestor(QStandardItem *item) const
{
    QStandardItem *candidate = nullptr;
    for (QStandardItem *up = item; up;) {
        QStandardItem *parent = up->parent();
        if (!parent || parent == m_rootItem)
            break;
        const TreeItemInfo *info = TreeItemInfoOf(parent);
        if (!info || info->kind != TreeItemInfo::Group || parent->rowCount() != 1)
            break;
        candidate = parent;
        up = parent;
    }
    return candidate;
}

void CDeviceTreeModel::ForgetRecords(QStandardItem *item)
{
    // Children go first: a device's index key needs the id in its group's record, which must still
    // exist then.
    for (int row = 0; row < item->rowCount(); ++row)
        ForgetRecords(item->child(row));
    TreeItemInfo *info = TreeItemInfoOf(item);
    if (info && info->kind == TreeItemInfo::Group && m_groupItems.value(info->id) == item)
        m_groupItems.remove(info->id);
    if (info && info->kind == TreeItemInfo::Device && item->parent()) {
        const TreeItemInfo *group = TreeItemInfoOf(item->parent());
        const auto key = qMakePair(group ? group->id : 0, info->id);
        // With two items for one device in a group, removing the second must not drop the entry of
        // the first.
        if (m_deviceItems.value(key) == item)
            m_deviceItems.remove(key);
    }
    // The address leaves the item before the record is deleted, so nobody hearing of the change
    // can read a freed record from it.
    item->setData(QVariant(), TreeItemInfoRole);
    if (info)
        s_liveNodes.remove(TreeItemInfoValue(info).toLongLong());
    delete info;
}

// Removes the item with everything below it, or, when removeItself is false, only what is below
// it.
void CDeviceTreeModel::RemoveItem(QStandardItem *item, bool removeItself)
{
    if (!item)
        return;
    if (!removeItself) {
        for (int row = 0; row < item->rowCount(); ++row)
            ForgetRecords(item->child(row));
        if (item->rowCount() > 0)
            item->removeRows(0, item->rowCount());
        return;
    }
    ForgetRecords(item);
    // Cleared before the row goes, since removing the row deletes the item and lookups start from
    // this pointer.
    if (item == m_rootItem)
        m_rootItem = nullptr;
    // A top-level item reports no parent; its row belongs to the model's invisible root.
    QStandardItem *parent = item->parent() ? item->parent() : invisibleRootItem();
    parent->removeRow(item->row());
}

void CDeviceTreeModel::ClearTree()
{
    RemoveItem(m_rootItem, true);
    m_rootItem = nullptr;
    m_groupItems.clear();
    m_deviceItems.clear();
}

// ---- Slots ----

void CDeviceTreeModel::slot_AddDevice(long id)
{
    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef ref(dm->GetDevice(int(id)));
    if (!ref.device || !AcceptsDevice(*ref.device))
        return;
    GroupEntry group;
    QStandardItem *groupItem = nullptr;
    if (dm->GetGroup(ref.device->OrgID, &group) == 0 && EnsureGroupItem(group, &groupItem) == 0)
        AddDeviceItem(groupItem, int(id));
}

void CDeviceTreeModel::slot_DelDevice(long id, long groupId)
{
    QStandardItem *item = FindDeviceItem(int(id), int(groupId));
    if (!item)
        return;
    // Asked before the removal, because the test counts the item as its group's one remaining
    // child.
    QStandardItem *empty = FindEmptyAncestor(item);
    RemoveItem(empty ? empty : item, true);
}

void CDeviceTreeModel::slot_UpDateDevice(long id)
{
    DeviceRef ref(CDataManager::GetInstance()->GetDevice(int(id)));
    if (!ref.device)
        return;
    QStandardItem *item = FindDeviceItem(int(id), ref.device->OrgID);
    if (!item) {
        // Its group changed (another program's change merged in): its item
        // leaves the old group, with the groups it leaves empty, and the
        // device stands under its own.
        for (auto it = m_deviceItems.constBegin(); it != m_deviceItems.constEnd(); ++it) {
            // The index key starts with the group id and the old group is not known here, so the
            // entries are searched by device id.
            if (it.key().second != int(id) || !it.value())
                continue;
            QStandardItem *old = it.value();
            QStandardItem *empty = FindEmptyAncestor(old);
            RemoveItem(empty ? empty : old, true);
            slot_AddDevice(id);
            // The removal and the addition have both changed the index, so the iterator may not be
            // used again.
            break;
        }
        return;
    }
    if (item->rowCount() != ref.device->TotalChannel) {
        // Only the rows below are made anew; the device's own item and record stay.
        RemoveItem(item, false);
        AddChannelItems(item, *ref.device);
        AddAlarmInputItems(item, *ref.device);
    }
    const QString text = DeviceText(*ref.device);
    if (item->text() != text)
        item->setText(text);
}

void CDeviceTreeModel::slot_RefreshChannelName(long id)
{
    CDataManager *dm = CDataManager::GetInstance();
    DeviceRef ref(dm->GetDevice(int(id)));
    if (!ref.device || ref.device->TreeItem == 0)
        return;
    QStandardItem *item = FindDeviceItem(int(id), ref.device->OrgID);
    if (!item)
        return;
    ChannelNameBlock names;
    // Zeroed so that the names are empty, not random bytes, if the read fails.
    memset(&names, 0, sizeof names);
    const bool read = dm->GetChannelNames(int(id), &names) == 0;
    RefreshChannelTexts(item, read, names);
}

void CDeviceTreeModel::slot_DelGroup(long groupId)
{
    QStandardItem *item = FindGroupItem(m_rootItem, int(groupId));
    if (!item)
        return;
    if (QStandardItem *empty = FindEmptyAncestor(item))
        RemoveItem(empty, true);
    else
        RemoveItem(item, item != m_rootItem);
}

void CDeviceTreeModel::slot_UpDateGroup(long groupId)
{
    QStandardItem *item = FindGroupItem(m_rootItem, int(groupId));
    GroupEntry group;
    // A group without an item here needs nothing: it takes its current name when a device brings
    // it in.
    if (item && CDataManager::GetInstance()->GetGroup(int(groupId), &group) == 0)
        item->setText(FieldText(group.Name, sizeof group.Name));
}
