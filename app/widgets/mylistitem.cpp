/*
 * A button entry that handles its own close box: the mouse handlers keep two flags, hovered and
 * pressed, and painting draws the cross from them. A press inside the box is kept from the button,
 * so closing an entry never checks or clicks it. Both constructors run the same setup; only the
 * one with a caption applies size and style.
 */
#include "mylistitem.h"

#include "appcontext.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>

CMyListItem::CMyListItem(QWidget *page)
    : CMyToolButton(QString(), page)
{
    init();
}

CMyListItem::CMyListItem(const QString &caption, QWidget *page)
    : CMyToolButton(caption, page)
{
    init();
    const QString picture = CAppContext::GetInstance()->IconFile(QStringLiteral("subItem"), QStringLiteral("bus_subitem"));
    const QPixmap pixmap(picture);
    // A missing picture leaves the entry at its natural size rather than 0 x 0.
    if (!pixmap.isNull()) {
        // The width is only capped, so a layout may make the entry narrower, while the height is
        // fixed to the picture's.
        setMaximumWidth(pixmap.width());
        setFixedHeight(pixmap.height());
    }
    // The entry's text in the skin's list-entry colour: a fixed black would vanish on a dark skin.
    const QColor text = CAppContext::GetInstance()->m_subSideItemColor;
    setStyleSheet(QStringLiteral("QToolButton{border:0px;background:rgba(255,255,255,0);text-align:left;"
                                 "padding-left:22px;color:rgb(%2,%3,%4);} "
                                 "QToolButton:hover{background-image:url(%1);color:white;} "
                                 "QToolButton:checked{background-image:url(%1);color:white;}")
                      .arg(picture)
                      .arg(text.red())
                      .arg(text.green())
                      .arg(text.blue()));
}

void CMyListItem::init()
{
    setCheckable(true);
    // Without tracking, moves arrive only while a button is held, and the box would not light up
    // under a resting pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

void CMyListItem::setData(int role, const QVariant &value)
{
    // A second value for the same role replaces the first; reading a role never set gives an
    // invalid QVariant.
    m_data.insert(role, value);
}

QVariant CMyListItem::data(int role) const
{
    return m_data.value(role);
}

void CMyListItem::resizeEvent(QResizeEvent *event)
{
    // Kept at the right edge as the width changes: at width 120 the box covers x 100 to 109 and y
    // 8 to 17.
    m_closeBox = QRect(width() - 20, 8, 10, 10);
    CMyToolButton::resizeEvent(event);
}

void CMyListItem::mouseMoveEvent(QMouseEvent *event)
{
    m_closeHovered = m_closeBox.contains(event->pos());
    update();
    QToolButton::mouseMoveEvent(event);
}

void CMyListItem::mousePressEvent(QMouseEvent *event)
{
    if (m_closeBox.contains(event->pos())) {
        m_closePressed = true;
        m_closeHovered = true;
        update();
        return; // the entry does not go down
    }
    QToolButton::mousePressEvent(event);
}

void CMyListItem::mouseReleaseEvent(QMouseEvent *event)
{
    m_closeHovered = m_closeBox.contains(event->pos());
    // Both ends must lie in the box: a press dragged out of it closes nothing, nor does one that
    // began elsewhere and ends inside.
    if (m_closePressed && m_closeHovered) {
        // Cleared before the signal, as no member may be touched once the owner has been told.
        m_closePressed = false;
        // The owner may take this entry out now; it is deleted only later.
        emit close(this);
        return;
    }
    m_closePressed = false;
    QToolButton::mouseReleaseEvent(event);
}

void CMyListItem::paintEvent(QPaintEvent *event)
{
    CMyToolButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_closePressed) {
        QPen pen = painter.pen();
        pen.setWidth(2);
        painter.setPen(pen);
    }
    painter.drawLine(m_closeBox.topLeft(), m_closeBox.bottomRight());
    painter.drawLine(m_closeBox.topRight(), m_closeBox.bottomLeft());
    if (m_closeHovered) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 190, 0, 70));
        painter.drawRoundedRect(m_closeBox.adjusted(-3, -3, 2, 2), 3, 3);
    }
}
