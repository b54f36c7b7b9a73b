/*
 * Holds entries in three places that must agree: the layout, the m_items order and an exclusive
 * button group that knows the checked entry. addItem enters all three, and the removal paths take
 * an entry from m_items and let detach undo the rest. A click arrives from the group by button id,
 * is turned into an index and ends in setCurrentIndex, which reports the change. currentItem()
 * asks the group, while m_currentIndex remembers the last index set, to tell a new click from a
 * repeated one.
 */
#include "myctrllist.h"

#include "mylistitem.h"

#include <QButtonGroup>
#include <QVBoxLayout>

CMyCtrlList::CMyCtrlList(QWidget *parent)
    : QScrollArea(parent)
{
    QWidget *inner = new QWidget;
    inner->setObjectName(QStringLiteral("widget"));
    inner->setStyleSheet(QStringLiteral("QWidget#widget{border:0px;background-color:transparent;}"));
    setWidget(inner);
    setWidgetResizable(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_layout = new QVBoxLayout(inner);
    m_layout->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
    m_layout->setSizeConstraint(QLayout::SetMaximumSize);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(1);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    connect(m_group, &QButtonGroup::idClicked, this, &CMyCtrlList::buttonClicked);
}

CMyCtrlList::~CMyCtrlList() = default;

CMyListItem *CMyCtrlList::addItem(const QString &caption)
{
    CMyListItem *entry = new CMyListItem(caption, nullptr);
    addItem(entry);
    return entry;
}

int CMyCtrlList::addItem(CMyListItem *entry)
{
    m_layout->addWidget(entry);
    m_items.append(entry);
    m_group->addButton(entry);
    connect(entry, &CMyListItem::close, this, &CMyCtrlList::removeItem);
    return m_items.size() - 1;
}

bool CMyCtrlList::detach(CMyListItem *entry)
{
    // Read before removeButton, after which the group no longer knows the entry as checked.
    const bool wasCurrent = m_group->checkedButton() == entry;
    m_layout->removeWidget(entry);
    m_group->removeButton(entry);
    disconnect(entry, &CMyListItem::close, this, &CMyCtrlList::removeItem);
    return wasCurrent;
}

void CMyCtrlList::selectAfterRemoval(int index)
{
    // The entry that moved up into the gap is selected, or else the new last one: removing 2 of
    // 0..2 selects 1. An emptied list passes -1, which setCurrentIndex turns into no selection.
    setCurrentIndex(index < m_items.size() ? index : index - 1);
}

void CMyCtrlList::removeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    CMyListItem *entry = m_items.takeAt(index);
    const bool wasCurrent = detach(entry);
    // The entry may be running its own handler (its close box): hide it now
    // and delete it once control is back in the event loop.
    entry->hide();
    entry->deleteLater();
    // Both removal signals carry the old index, though the list is already shorter.
    if (wasCurrent)
        emit currentItemRemoved(index);
    emit itemRemoved(index);
    selectAfterRemoval(index);
}

CMyCtrlList::Items::iterator CMyCtrlList::takeItem(Items::iterator pos)
{
    // Taken first, since the removal invalidates pos; pos must point at an entry, not at the end.
    const int index = int(pos - m_items.begin());
    CMyListItem *entry = *pos;
    m_items.removeAt(index);
    const bool wasCurrent = detach(entry);
    entry->hide();
    // Without a parent the entry now belongs to the caller.
    entry->setParent(nullptr);
    if (wasCurrent)
        emit currentItemRemoved(index);
    selectAfterRemoval(index);
    return m_items.begin() + index;
}

CMyListItem *CMyCtrlList::takeAt(int index)
{
    if (index < 0 || index >= m_items.size())
        return nullptr;
    CMyListItem *entry = m_items.takeAt(index);
    detach(entry);
    entry->hide();
    entry->setParent(nullptr);
    return entry;
}

void CMyCtrlList::clear()
{
    while (!m_items.isEmpty()) {
        CMyListItem *entry = m_items.takeFirst();
        detach(entry);
        entry->hide();
        entry->deleteLater();
    }
    m_currentIndex = -1;
}

void CMyCtrlList::removeItem(CMyListItem *entry)
{
    // An unknown entry gives -1, which removeAt ignores.
    removeAt(indexOf(entry));
}

void CMyCtrlList::buttonClicked(int id)
{
    CMyListItem *entry = qobject_cast<CMyListItem *>(m_group->button(id));
    // Ids stay with their buttons while indexes shift on removal, so the index is looked up.
    const int index = indexOf(entry);
    if (index < 0 || index == m_currentIndex)
        return;
    emit itemClicked(entry);
    emit itemClicked(index);
    setCurrentIndex(index);
}

void CMyCtrlList::uncheckCurrent()
{
    // After a removal the stored index may lie past the end.
    if (m_currentIndex >= 0 && m_currentIndex < m_items.size())
        m_items.at(m_currentIndex)->setChecked(false);
}

void CMyCtrlList::setCurrentIndex(int index)
{
    if (m_items.isEmpty()) {
        // An emptied list has no current entry, so that the first click on
        // an entry added later counts as a change.
        m_currentIndex = -1;
        emit currentItemChanged(static_cast<CMyListItem *>(nullptr));
        emit currentItemChanged(-1);
        return;
    }
    // Out-of-range values are clamped: with 3 entries, 7 becomes 2 and -4 becomes 0.
    index = qBound(0, index, m_items.size() - 1);
    uncheckCurrent();
    CMyListItem *entry = m_items.at(index);
    entry->setChecked(true);
    m_currentIndex = index;
    emit currentItemChanged(entry);
    emit currentItemChanged(index);
}

void CMyCtrlList::setCurrentItem(CMyListItem *entry, bool notify)
{
    // A null entry skips this and keeps the selection, yet is still reported when notify is set.
    if (entry) {
        uncheckCurrent();
        entry->setChecked(true);
        m_currentIndex = currentIndex();
    }
    if (notify) {
        emit currentItemChanged(entry);
        emit currentItemChanged(m_currentIndex);
    }
}

CMyListItem *CMyCtrlList::currentItem() const
{
    return qobject_cast<CMyListItem *>(m_group->checkedButton());
}

int CMyCtrlList::currentIndex() const
{
    return indexOf(currentItem());
}

CMyListItem *CMyCtrlList::item(int index) const
{
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

int CMyCtrlList::indexOf(CMyListItem *entry) const
{
    return entry ? m_items.indexOf(entry) : -1;
}
