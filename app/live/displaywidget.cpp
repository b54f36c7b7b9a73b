#include "displaywidget.h"

#include <QGridLayout>
#include <QLabel>

CDisplayWidget::CDisplayWidget(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("CDisplayWidget"));
    QGridLayout *grid = new QGridLayout(this);
    grid->setSpacing(2);
    grid->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < PaneCount; ++i) {
        QLabel *pane = new QLabel(this);
        pane->setObjectName(QStringLiteral("m_pane%1").arg(i));
        pane->setAlignment(Qt::AlignCenter);
        pane->setWordWrap(true);
        pane->setStyleSheet(QStringLiteral("background:#101418;color:#5a6470;border:1px solid #2b3440;"));
        grid->addWidget(pane, i / 2, i % 2);
        m_panes[i] = pane;
        Show(i);
    }
    slot_setActiveWnd(0);
}

void CDisplayWidget::SetAllVoiceValue(int level)
{
    m_voice = qBound(0, level, 100);
}

QString CDisplayWidget::PaneMessage(int pane) const
{
    return pane >= 0 && pane < PaneCount ? m_messages[pane] : QString();
}

QString CDisplayWidget::PaneTitle(int pane) const
{
    return pane >= 0 && pane < PaneCount ? m_titles[pane] : QString();
}

void CDisplayWidget::Show(int pane)
{
    QString text = QString::number(pane + 1);
    if (!m_titles[pane].isEmpty())
        text = m_titles[pane];
    if (!m_messages[pane].isEmpty())
        text += QLatin1Char('\n') + m_messages[pane];
    m_panes[pane]->setText(text);
}

void CDisplayWidget::refreshWndStatus(int, int)
{
}

void CDisplayWidget::slot_setActiveWnd(int pane)
{
    if (pane < 0 || pane >= PaneCount)
        return;
    m_activePane = pane;
    for (int i = 0; i < PaneCount; ++i)
        m_panes[i]->setStyleSheet(QStringLiteral("background:#101418;color:#5a6470;border:1px solid %1;")
                                      .arg(i == pane ? QStringLiteral("#2d6cdf") : QStringLiteral("#2b3440")));
}

void CDisplayWidget::slot_SetWindTitle(int pane, int kind, QString text)
{
    if (kind != 0 || pane < 0 || pane >= PaneCount)
        return;
    m_titles[pane] = text;
    Show(pane);
}

void CDisplayWidget::slot_SetMessage(int pane, int kind, QString text)
{
    if (kind != 0 || pane < 0 || pane >= PaneCount)
        return;
    m_messages[pane] = text;
    Show(pane);
}

void CDisplayWidget::slot_resetWnd(int pane)
{
    if (pane < 0 || pane >= PaneCount)
        return;
    m_titles[pane].clear();
    m_messages[pane].clear();
    Show(pane);
}

void CDisplayWidget::slot_startReconnectTimer()
{
}

void CDisplayWidget::slot_SetWndBtnState(int, int, int)
{
}
