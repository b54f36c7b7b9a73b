#include "toolboxitem.h"

#include "appcontext.h"
#include "buttonlook.h"

#include <QMouseEvent>
#include <QPainter>

CToolBoxItem::CToolBoxItem(const QString &title, QWidget *page, int styleNumber)
    : QToolButton(nullptr)
    , m_page(page)
    , m_styleNumber(styleNumber)
    , m_title(title)
{
    setAttribute(Qt::WA_Hover);
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    QColor normal, checked;
    setStyleSheet(CAppContext::GetInstance()->ToolBoxItemStyleSheet(
        QStringLiteral("ItemTitle_type%1").arg(styleNumber), &m_textStart, &normal, &checked,
        QStringLiteral("PicSetting.Conf")));
    m_normalColor = normal.rgb();
    m_checkedColor = checked.rgb();
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setToolTip(title);
}

QSize CToolBoxItem::sizeHint() const
{
    QFont bold = font();
    bold.setBold(true);
    const QFontMetrics fm(bold);
    // The painter gives the title the button's width less 20 px, starting at text start.
    return QToolButton::sizeHint().expandedTo(
        QSize(fm.horizontalAdvance(m_title) + qMax(20, m_textStart + 4), minimumSizeHint().height()));
}

// Not the button's own: a tool button's least size is its size hint, which would come back here. A line high;
// narrower than the title is allowed, the title is then shortened.
QSize CToolBoxItem::minimumSizeHint() const
{
    return QSize(qMax(20, m_textStart + 4), fontMetrics().height() + 8);
}

void CToolBoxItem::setPage(QWidget *page)
{
    m_page = page;
    if (m_page)
        m_page->hide();
}

void CToolBoxItem::setChecked(bool checked)
{
    ButtonLook::SetCheckedWithPage(this, m_page, checked);
}

void CToolBoxItem::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit pressed(this);
}

void CToolBoxItem::enterEvent(QEvent *event)
{
    m_hovered = true;
    QToolButton::enterEvent(event);
}

void CToolBoxItem::leaveEvent(QEvent *event)
{
    m_hovered = false;
    QToolButton::leaveEvent(event);
}

void CToolBoxItem::paintEvent(QPaintEvent *event)
{
    QToolButton::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QColor(isChecked() || m_hovered ? m_checkedColor : m_normalColor));
    // A title longer than the column is shortened with an ellipsis; the whole title is the tool tip.
    const QRect room(m_textStart, 0, width() - 20, height());
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_title, Qt::ElideRight, room.width()));
}
