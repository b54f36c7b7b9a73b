/*
 * Paints a caption button whose check state is driven from outside: a left press only emits a
 * signal, and setChecked passes the button and its page to ButtonLook. The colours are read from
 * the application context once, at construction. The normal colour goes into the style sheet,
 * while the selected colour is set on the painter when the caption is drawn.
 */
#include "mytoolbutton.h"

#include "appcontext.h"
#include "buttonlook.h"

#include <QMouseEvent>
#include <QPainter>

namespace {
QString RgbText(QRgb c)
{
    // Alpha is dropped: 0xff102030 becomes "rgb(16,32,48)".
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}
} // namespace

CMyToolButton::CMyToolButton(const QString &caption, QWidget *page)
    : QToolButton(nullptr)
    , m_caption(caption)
    , m_page(page)
{
    setCheckable(true);
    setFocusPolicy(Qt::NoFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setFixedHeight(30);
    setToolTip(caption);
    const CAppContext *context = CAppContext::GetInstance();
    m_normalColor = context->m_subSideItemColor.rgb();
    m_selectedColor = context->m_subSideItemSelColor.rgb();
    // No skin value gives the line's colour: the skin's border colour serves.
    setStyleSheet(QStringLiteral("QToolButton{border:%1px solid %2;color:%3;}")
                      .arg(context->m_subSideItemBorder)
                      .arg(RgbText(context->m_borderColor.rgb()), RgbText(m_normalColor)));
}

CMyToolButton::CMyToolButton(QWidget *)
    : CMyToolButton(QString(), nullptr)
{
}

void CMyToolButton::setChecked(bool checked)
{
    ButtonLook::SetCheckedWithPage(this, m_page, checked);
}

void CMyToolButton::setWidget(QWidget *page)
{
    // A page given here starts hidden; the page it replaces is neither hidden nor deleted.
    m_page = page;
    if (m_page)
        m_page->hide();
}

void CMyToolButton::setStyleSheetParam(int borderWidth, QRgb borderColor, QRgb textColor)
{
    // Replaces the whole style sheet. The selected colour is not part of it, so a checked or
    // hovered caption keeps that colour.
    setStyleSheet(QStringLiteral("QToolButton{border:%1px solid %2;color:%3;}")
                      .arg(borderWidth)
                      .arg(RgbText(borderColor), RgbText(textColor)));
}

void CMyToolButton::SetItemText(const QString &caption)
{
    // The caption is kept apart from the base class's text, so the repaint has to be asked for
    // here.
    m_caption = caption;
    setToolTip(caption);
    update();
}

void CMyToolButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit pressed(this);
}

void CMyToolButton::enterEvent(QEvent *)
{
    m_hovered = true;
    update();
}

void CMyToolButton::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

void CMyToolButton::paintEvent(QPaintEvent *event)
{
    // The base class paints the frame first; painted later, it could cover the caption.
    QToolButton::paintEvent(event);
    QPainter painter(this);
    if (isChecked() || m_hovered)
        painter.setPen(QColor(m_selectedColor));
    // A caption longer than the entry is shortened with an ellipsis; the whole caption is the tool tip.
    const QRect room(10, 0, width() - 20, height());
    // Ten pixels stay free at each side: a 200 px wide button leaves 180 px, and the text is
    // shortened to that same width.
    painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter,
                     painter.fontMetrics().elidedText(m_caption, Qt::ElideRight, room.width()));
}
