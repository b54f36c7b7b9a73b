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
    painter.drawText(QRect(m_textStart, 0, width() - 20, height()), Qt::AlignLeft | Qt::AlignVCenter, m_title);
}
