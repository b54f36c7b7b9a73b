/*
 * A button's press leads to setCurrentItem, which finds the button's index, announces the old
 * index, swaps the current button and announces the new one. Pressing the current button again
 * sends both signals once more.
 */
#include "itembuttonbox.h"

#include "itembutton.h"

#include <QVBoxLayout>

CItemButtonBox::CItemButtonBox(QWidget *parent)
    : QFrame(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setAlignment(Qt::AlignTop);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
}

CItemButton *CItemButtonBox::addItem(const QString &text)
{
    CItemButton *button = new CItemButton(text);
    addItem(button);
    return button;
}

void CItemButtonBox::addItem(CItemButton *button)
{
    m_layout->addWidget(button);
    m_buttons.append(button);
    connect(button, &CItemButton::pressed, this, QOverload<QWidget *>::of(&CItemButtonBox::setCurrentItem));
}

int CItemButtonBox::currentIndex() const
{
    return m_buttons.indexOf(m_current);
}

void CItemButtonBox::setCurrentItem(QWidget *widget)
{
    CItemButton *button = qobject_cast<CItemButton *>(widget);
    // A null widget, or one not added to the box, gives -1 and is ignored.
    const int index = m_buttons.indexOf(button);
    if (index < 0)
        return;
    // Sent before the swap, so it carries the old index, or -1 at the first selection.
    emit currentItemChanging(currentIndex());
    if (m_current)
        m_current->setChecked(false);
    m_current = button;
    button->setChecked(true);
    emit currentItemChanged(index);
}

void CItemButtonBox::setCurrentItem(int index)
{
    if (index < 0) {
        if (m_current)
            m_current->setChecked(false);
        return;
    }
    if (index < m_buttons.size())
        setCurrentItem(m_buttons.at(index));
}
