/*
 * Stacks a title over a body and keeps whether the body is shown. Two paths change that state:
 * setExpanded sets body, title arrow and flag together, while a press caught by eventFilter goes
 * through isExpanding and leaves the arrow to the title, which handles the same press itself.
 */
#include "elasticwnd.h"

#include "eladtictitle.h"

#include <QMouseEvent>
#include <QVBoxLayout>

CElasticWnd::CElasticWnd(QWidget *parent)
    : QWidget(parent)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(1, 0, 1, 0);
    m_layout->setSpacing(0);
    m_layout->setAlignment(Qt::AlignTop);
}

void CElasticWnd::setTitleWidget(QWidget *title, bool accordionTitle)
{
    // The old title is destroyed first, so the new one must be a different widget.
    if (m_title) {
        m_layout->removeWidget(m_title);
        delete m_title;
    }
    m_title = title;
    m_accordionTitle = accordionTitle;
    if (!m_title)
        return;
    m_title->installEventFilter(this);
    // Index 0 keeps the title on top even when the body was set first.
    m_layout->insertWidget(0, m_title);
}

void CElasticWnd::setContentWidget(QWidget *body)
{
    if (m_body) {
        m_layout->removeWidget(m_body);
        delete m_body;
    }
    m_body = body;
    if (m_body)
        m_layout->addWidget(m_body);
}

void CElasticWnd::checkTitle(bool open)
{
    if (!m_accordionTitle)
        return;
    if (CEladticTitle *title = qobject_cast<CEladticTitle *>(m_title))
        title->setChecked(open);
}

void CElasticWnd::setExpanded(bool expanded)
{
    if (m_body)
        m_body->setVisible(expanded);
    checkTitle(expanded);
    m_expanded = expanded;
}

bool CElasticWnd::isExpanding(bool open)
{
    const bool show = open || m_alwaysOpen;
    if (m_body)
        m_body->setVisible(show);
    if (show)
        emit expanded(this);
    return show;
}

void CElasticWnd::setLocked(bool locked)
{
    m_locked = locked;
    if (!locked)
        return;
    setExpanded(true);
    if (m_accordionTitle) {
        if (CEladticTitle *title = qobject_cast<CEladticTitle *>(m_title)) {
            title->setChecked(true);
            // Without this the title would still turn its arrow on a press that leaves the locked
            // body open.
            title->setClickable(false);
        }
    }
}

void CElasticWnd::setSpacing(int spacing)
{
    m_layout->setSpacing(spacing);
}

void CElasticWnd::setMargin(int margin)
{
    m_layout->setContentsMargins(margin, margin, margin, margin);
}

bool CElasticWnd::eventFilter(QObject *watched, QEvent *event)
{
    // The second press of a quick pair arrives as a double click, so both types are taken.
    if (watched == m_title
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        if (!m_locked)
            m_expanded = isExpanding(!m_expanded);
        emit sig_activeWidget();
    }
    return QWidget::eventFilter(watched, event); // the title still sees the press
}
