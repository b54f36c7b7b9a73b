#ifndef ALARMPAGEHELPERS_H
#define ALARMPAGEHELPERS_H

#include "data/treeiteminfo.h"

#include <QAbstractItemModel>
#include <QComboBox>
#include <QTableWidget>

// The index of the device-tree item whose record has that kind, id and channel.
inline QModelIndex FindNode(const QAbstractItemModel *m, int kind, int id, int channel = 0,
                            const QModelIndex &parent = QModelIndex())
{
    for (int row = 0; row < m->rowCount(parent); ++row) {
        const QModelIndex i = m->index(row, 0, parent);
        const TreeItemInfo *info = TreeItemInfoOf(i);
        if (info && info->kind == kind && info->id == id && (kind != TreeItemInfo::Channel || info->channel == channel))
            return i;
        const QModelIndex below = FindNode(m, kind, id, channel, i);
        if (below.isValid())
            return below;
    }
    return QModelIndex();
}

inline QStringList ComboTexts(const QComboBox *combo)
{
    QStringList out;
    for (int i = 0; i < combo->count(); ++i)
        out << combo->itemText(i);
    return out;
}

// One column of the table as texts.
inline QStringList ColumnTexts(const QTableWidget *table, int column)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row)
        out << (table->item(row, column) ? table->item(row, column)->text() : QString());
    return out;
}

// The operator picks entry index of a combo.
inline void Pick(QComboBox *combo, int index)
{
    combo->setCurrentIndex(index);
    emit combo->activated(index);
}

#endif
