#include "myfilterproxymodel.h"

#include "treeiteminfo.h"

CMyFilterProxyModel::CMyFilterProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
}

bool CMyFilterProxyModel::IsSearched(const QModelIndex &index)
{
    const TreeItemInfo *node = TreeItemInfoOf(index);
    return !node || node->kind == TreeItemInfo::Device;
}

bool CMyFilterProxyModel::hasChildren(const QModelIndex &parent) const
{
    const QAbstractItemModel *source = sourceModel();
    if (parent.isValid() && source) {
        const QModelIndex sourceParent = mapToSource(parent);
        if (source->hasChildren(sourceParent) && source->columnCount(sourceParent) > 0 &&
            !IsSearched(source->index(0, 0, sourceParent)))
            return true;
    }
    return QSortFilterProxyModel::hasChildren(parent);
}

bool CMyFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (!IsSearched(sourceModel()->index(sourceRow, 0, sourceParent)))
        return true;
    // Nothing typed shows every device, without a pattern made and compiled for each row of the tree.
    const QRegularExpression pattern = filterRegularExpression();
    if (pattern.pattern().isEmpty())
        return true;
    // An unfinished pattern (a lone "[" or "*") matches no device, quietly.
    if (!pattern.isValid())
        return false;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
