/*
 * Places one floating button to match the number of entries in the list. Pressing it runs newItem,
 * which announces the entry, builds it through the virtual createItem and makes it current.
 * resizeEvent recomputes the capacity and the button's place; adding, removing and clearing then
 * shift the button directly, without a layout.
 */
#include "listmanagebase.h"

#include "appcontext.h"
#include "initlanguage.h"
#include "mylistitem.h"
#include "pushbutton.h"

#include <QResizeEvent>

namespace {
// The button steps by an entry's height and the 1 px spacing; the capacity
// divides by 26 as the lists always have.
const int kEntryStep = 27;
const int kCapacityStep = 26;
const int kBottomGap = 30;
} // namespace

CListManageBase::CListManageBase(QWidget *parent)
    : CMyCtrlList(parent)
{
    setObjectName(QStringLiteral("listmanage"));
    CAppContext *context = CAppContext::GetInstance();
    setStyleSheet(QStringLiteral("QWidget#listmanage{border:-5px solid #cccccc;%1}")
                      .arg(context->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"), QStringLiteral("OEMStyle.conf"))));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    // Its parent is the list, not the scrolled inner widget, so it stays put while the entries
    // scroll.
    m_newButton = new CPushButton(this);
    m_newButton->setFocusPolicy(Qt::NoFocus);
    int w = 0, h = 0;
    m_newButton->setStyleSheet(context->ButtonStyleSheet(QStringLiteral("Bus_addTourItem"), &w, &h, false, false,
                                                         QStringLiteral("PicSetting.Conf")));
    if (w > 0 && h > 0)
        m_newButton->setFixedSize(w, h);
    m_buttonWidth = w;
    connect(m_newButton, &CPushButton::clicked, this, &CListManageBase::newItem);
    connect(this, &CMyCtrlList::itemRemoved, this, &CListManageBase::listItemRemoved);
}

void CListManageBase::resizeEvent(QResizeEvent *event)
{
    CMyCtrlList::resizeEvent(event);
    // A viewport 400 px high gives 400 / 26 - 1 = 14 entries.
    m_capacity = maximumViewportSize().height() / kCapacityStep - 1;
    // Once it is non-zero, the centred position is kept for later resizes.
    if (m_buttonX == 0)
        m_buttonX = (width() - m_buttonWidth) / 2;
    int y = 0;
    if (count() >= m_capacity)
        y = height() - kBottomGap;
    else if (count() > 0)
        y = qMax(0, item(count() - 1)->y() + kEntryStep);
    m_newButton->move(m_buttonX, y);
}

CMyListItem *CListManageBase::createItem(const QString &caption)
{
    CMyListItem *entry = addItem(caption);
    // In a list 300 px high the button moves down 27 px per entry until it stops at y = 270.
    m_newButton->move(m_newButton->x(), qMin(m_newButton->y() + kEntryStep, height() - kBottomGap));
    return entry;
}

void CListManageBase::newItem()
{
    // Derived lists prepare for the entry before it exists.
    emit itemCreated();
    CMyListItem *entry = createItem(CInitLanguage::Translate(QStringLiteral("List.new Item")));
    setCurrentItem(entry, true);
}

void CListManageBase::listItemRemoved(int)
{
    // The entry is already gone from count(), so 3 entries left put the button at 81.
    if (count() < m_capacity)
        m_newButton->move(m_newButton->x(), count() * kEntryStep);
}

void CListManageBase::setNewItemText(const QString &text)
{
    m_newButton->setText(text);
}

void CListManageBase::clear()
{
    CMyCtrlList::clear();
    // The base clear() emits no itemRemoved, so the button is moved back here.
    m_newButton->move(m_buttonX, 0);
}
