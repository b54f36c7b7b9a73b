/*
 * Keeps two hashes from ids to tree items, which it neither creates nor deletes; Forget reads its
 * keys from the items' own roles.
 */
#include "searchtreeindex.h"

#include "searchtree.h"

#include <QTreeWidgetItem>

QTreeWidgetItem *SearchTreeIndex::Device(const QTreeWidgetItem *groupItem, int deviceId) const
{
    if (!groupItem)
        return nullptr;
    QTreeWidgetItem *item = m_devices.value(qMakePair(groupItem->data(0, SearchTree::RoleId).toInt(), deviceId));
    // The parent check turns down an item filed under the same group id but hanging below another
    // group item.
    return item && item->parent() == groupItem ? item : nullptr;
}

void SearchTreeIndex::AddDevice(int groupId, int deviceId, QTreeWidgetItem *item)
{
    m_devices.insert(qMakePair(groupId, deviceId), item);
}

void SearchTreeIndex::Forget(QTreeWidgetItem *item)
{
    if (!item)
        return;
    const int kind = item->data(0, SearchTree::RoleKind).toInt();
    if (kind == SearchTree::KindChannel)
        return; // nothing below a channel is filed
    // Children go first and while still attached, since a device's key needs its parent's id.
    for (int i = 0; i < item->childCount(); ++i)
        Forget(item->child(i));
    const int id = item->data(0, SearchTree::RoleId).toInt();
    if (kind == SearchTree::KindGroup) {
        // An id may since have been filed for a newer item, whose entry must stay.
        if (m_groups.value(id) == item)
            m_groups.remove(id);
    } else if (kind == SearchTree::KindDevice && item->parent()) {
        const auto key = qMakePair(item->parent()->data(0, SearchTree::RoleId).toInt(), id);
        if (m_devices.value(key) == item)
            m_devices.remove(key);
    }
}

void SearchTreeIndex::Clear()
{
    m_groups.clear();
    m_devices.clear();
}
