#ifndef MYFILTERPROXYMODEL_H
#define MYFILTERPROXYMODEL_H

#include <QSortFilterProxyModel>

// The row filter of the device tree's search: only device rows (and rows
// without a node record) are matched against the pattern; groups, channels
// and alarm outputs always stay.
class CMyFilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT

public:
    explicit CMyFilterProxyModel(QObject *parent = nullptr);

    // A row the search text is matched against: a device, or a row without
    // a node record (of either model: the record is read from the row).
    static bool IsSearched(const QModelIndex &index);

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
};

#endif
