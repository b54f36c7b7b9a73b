#ifndef TREEITEMINFO_H
#define TREEITEMINFO_H

#include <QModelIndex>
#include <QStandardItem>
#include <QVariant>

#include <cstdint>

// The node record of every device tree. The model that makes an item makes
// its record (zero-filled) and deletes it when it removes the item; the
// item carries the record's address as a 64-bit integer under
// TreeItemInfoRole. Each tree sets the fields it uses and leaves the rest zero.
struct TreeItemInfo
{
    enum Kind { Group = 0, Device = 1, Channel = 2, AlarmOutput = 3 };

    int32_t kind = 0;        // Kind
    int32_t id = 0;          // group id for a group, device id otherwise
    int32_t channel = 0;     // 0-based channel, alarm input or alarm output number
    int32_t channelKind = 0; // 1 video channel, 0 alarm input
    int32_t outputOn = 0;    // alarm outputs: 1 while switched on
    char address[64] = {};   // device nodes of the user device tree
    int32_t port = 0;        // the same
    QStandardItem *item = nullptr; // the item that carries the record
};
typedef TreeItemInfo Tree_Item_Node;

enum : int {
    TreeItemInfoRole = Qt::UserRole + 1,  // 33
    TreeItemKindRole = Qt::UserRole + 10  // 42: the kind letter of the main device list
};

inline QVariant TreeItemInfoValue(const TreeItemInfo *info)
{
    return QVariant(qlonglong(reinterpret_cast<intptr_t>(info)));
}

inline TreeItemInfo *TreeItemInfoOf(const QStandardItem *item)
{
    return item ? reinterpret_cast<TreeItemInfo *>(intptr_t(item->data(TreeItemInfoRole).toLongLong())) : nullptr;
}

inline TreeItemInfo *TreeItemInfoOf(const QModelIndex &index)
{
    return reinterpret_cast<TreeItemInfo *>(intptr_t(index.data(TreeItemInfoRole).toLongLong()));
}

#endif
