/*
 * Keeps titles and pages in two parallel lists, where the same index means the same entry, and
 * lays each page out directly below its title. A title's press and both setCurrentItem forms lead
 * to the widget form, which expects the title and not the page.
 */
#include "mytoolbox.h"

#include "toolboxitem.h"

#include <QVBoxLayout>

CMyToolBox::CMyToolBox(QWidget *parent)
    : QFrame(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setAlignment(Qt::AlignTop);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

void CMyToolBox::addItem(QWidget *page, const QString &text, int styleNumber)
{
    CToolBoxItem *item = new CToolBoxItem(text, page, styleNumber);
    item->setPage(page);
    m_layout->addWidget(item);
    if (page)
        m_layout->addWidget(page);
    // A null page is recorded as well, or later indexes of the two lists would no longer match.
    m_titles.append(item);
    m_pages.append(page);
    connect(item, &CToolBoxItem::pressed, this, QOverload<QWidget *>::of(&CMyToolBox::setCurrentItem));
}

int CMyToolBox::currentIndex() const
{
    return m_titles.indexOf(m_currentTitle);
}

QWidget *CMyToolBox::currentWidget()
{
    if (m_currentTitle)
        m_currentPage = m_pages.value(m_titles.indexOf(m_currentTitle));
    return m_currentPage;
}

void CMyToolBox::setCurrentItem(QWidget *widget)
{
    CToolBoxItem *item = qobject_cast<CToolBoxItem *>(widget);
    // A widget that is no title casts to null, which is not in the list, and is ignored without
    // signals.
    const int index = m_titles.indexOf(item);
    if (index < 0)
        return;
    emit currentItemChanging(m_currentPage);
    emit currentItemChanging(currentIndex());
    // The old title is unchecked before the new one is checked; in this order a second press on
    // the current title still ends with it checked.
    if (m_currentTitle)
        m_currentTitle->setChecked(false);
    m_currentTitle = item;
    m_currentPage = m_pages.at(index);
    item->setChecked(true);
    emit currentItemChanged(m_currentPage);
    emit currentItemChanged(index);
}

void CMyToolBox::setCurrentItem(int index)
{
    if (index < 0) {
        if (m_currentTitle)
            m_currentTitle->setChecked(false);
        return;
    }
    if (index < m_titles.size())
        setCurrentItem(m_titles.at(index));
}
