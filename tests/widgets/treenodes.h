#ifndef TREENODES_H
#define TREENODES_H

#include "treeiteminfo.h"

#include <QStandardItemModel>

#include <memory>
#include <vector>

// A device tree model as the device models build it: every item carries
// its node record under role 33; the records live as long as the model.
class CTreeNodes
{
public:
    // A row with its record, not yet in the model.
    QStandardItem *make(const QString &text, TreeItemInfo::Kind kind, int id = 0, int channel = 0)
    {
        auto info = std::make_unique<TreeItemInfo>();
        info->kind = kind;
        info->id = id;
        info->channel = channel;
        auto *item = new QStandardItem(text);
        info->item = item;
        item->setData(TreeItemInfoValue(info.get()), TreeItemInfoRole);
        m_nodes.push_back(std::move(info));
        return item;
    }

    QStandardItem *add(QStandardItem *parent, const QString &text, TreeItemInfo::Kind kind, int id = 0,
                       int channel = 0)
    {
        QStandardItem *item = make(text, kind, id, channel);
        parent->appendRow(item);
        return item;
    }

    QStandardItem *root() { return model.invisibleRootItem(); }

    QStandardItemModel model;

private:
    std::vector<std::unique_ptr<TreeItemInfo>> m_nodes;
};

#endif
