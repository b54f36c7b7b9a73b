#ifndef MYFILTERPROXYMODEL_H
#define MYFILTERPROXYMODEL_H

#include <QRegularExpression>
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

    // Known without filtering the rows below parent when its first row always stays (a device's channels): a
    // view asks it of every row it shows, and rows once filtered are filtered again at every change of the text.
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;

private:
    // The pattern last asked of a row and its text when it asks for a plain text.
    mutable QRegularExpression m_pattern;
    mutable QString m_literal;
};

#endif
