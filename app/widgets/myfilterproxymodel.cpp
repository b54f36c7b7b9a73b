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

namespace {

// A pattern of plain ASCII characters (dots escaped) asks for the texts that hold it, case ignored (ASCII letters
// compare alike either way); asked so of each row it costs a third less than a regular expression run on each.
// The plain text, or empty for any other pattern.
QString LiteralOf(const QRegularExpression &pattern)
{
    if (pattern.patternOptions() != QRegularExpression::CaseInsensitiveOption)
        return QString();
    const QString text = pattern.pattern();
    QString literal;
    for (int i = 0; i < text.size(); ++i) {
        const QChar ch = text.at(i);
        if (ch.unicode() >= 0x80)
            return QString();
        if (ch == QLatin1Char('\\') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('.')) {
            literal += QLatin1Char('.');
            ++i;
        } else if (QStringLiteral("\\^$.|?*+()[]{}").contains(ch)) {
            return QString();
        } else {
            literal += ch;
        }
    }
    return literal;
}

} // namespace

bool CMyFilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!IsSearched(index))
        return true;
    const QRegularExpression pattern = filterRegularExpression();
    if (!(pattern == m_pattern)) {
        m_pattern = pattern;
        m_literal = LiteralOf(pattern);
    }
    // Nothing typed shows every device, without a pattern made and compiled for each row of the tree.
    if (pattern.pattern().isEmpty())
        return true;
    if (!m_literal.isEmpty() && filterKeyColumn() == 0)
        return index.data(filterRole()).toString().contains(m_literal, Qt::CaseInsensitive);
    // An unfinished pattern (a lone "[" or "*") matches no device, quietly.
    if (!pattern.isValid())
        return false;
    return QSortFilterProxyModel::filterAcceptsRow(sourceRow, sourceParent);
}
