/*
 * Builds a tab panel and swaps one page at a time into the grid row under its tabs. A tab click
 * goes through the button group to slot_tabChange, which makes the page on first use, takes the
 * previous one out of the grid and remembers the new one as current. Pane changes go to the pages
 * that already exist, and a "more" page made later is given the active pane at creation. Colour
 * notifications are checked against the active pane before they leave as a signal.
 */
#include "toolswidget.h"

#include "channelcontralwidget.h"
#include "colorcontrolwidget.h"
#include "plantaskcontralwidget.h"
#include "toolsmorewidget.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/playwndinfo.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QToolButton>

#include <mutex>

CToolsWidget::CToolsWidget(QWidget *parent)
    : QFrame(parent)
{
    CAppContext *ctx = CAppContext::GetInstance();
    // The background rule set further down selects the panel by this name and would match nothing
    // without it.
    setObjectName(QStringLiteral("ToolsWidget"));
    resize(241, 150);
    m_grid = new QGridLayout(this);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setSpacing(0);
    m_grid->setAlignment(Qt::AlignTop);

    QWidget *tabs = new QWidget(this);
    QHBoxLayout *row = new QHBoxLayout(tabs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    m_btnColor = MakeTab();
    m_btnPlan = MakeTab();
    m_btnMore = MakeTab();
    m_btnColor->setText(CInitLanguage::Translate(QStringLiteral("Tools.ColorContral")));
    m_btnPlan->setText(CInitLanguage::Translate(QStringLiteral("Tools.PlanTask")));
    m_btnMore->setText(CInitLanguage::Translate(QStringLiteral("Tools.More")));
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (QToolButton *tab : {m_btnColor, m_btnPlan, m_btnMore}) {
        row->addWidget(tab);
        m_group->addButton(tab);
    }
    tabs->setStyleSheet(ctx->SkinValue(QStringLiteral("/MultiView/RtMonitor_ToolsBtnGroup")));
    m_grid->addWidget(tabs, 0, 0, 1, 4);

    setFixedHeight(150);
    // The panel takes the side bar's width less its margins: 260 with margins of 8 and 8 gives
    // 244. A zero or negative result leaves the width unfixed.
    const QMargins side = ctx->m_mainSideContentMargin;
    const int width = ctx->m_mainSideWidth - side.left() - side.right();
    if (width > 0)
        setFixedWidth(width);
    if (ctx->GetOemType() == 2)
        setStyleSheet(QStringLiteral("background:rgb(0,0,0);"));
    else
        setStyleSheet(QStringLiteral("QFrame#ToolsWidget{%1}")
                          .arg(ctx->SkinValue(QStringLiteral("MultiView/MAIN_BKGround"))));

    // Checking a tab from code does not raise buttonClicked, so the first page is brought in by a
    // direct call.
    m_btnColor->setChecked(true);
    slot_tabChange(m_btnColor);
    connect(m_group, QOverload<QAbstractButton *>::of(&QButtonGroup::buttonClicked), this,
            &CToolsWidget::slot_tabChange);
}

QToolButton *CToolsWidget::MakeTab()
{
    QToolButton *tab = new QToolButton;
    tab->setCheckable(true);
    tab->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return tab;
}

void CToolsWidget::slot_tabChange(QAbstractButton *button)
{
    QWidget *page = nullptr;
    if (button == m_btnColor) {
        if (!m_colorPage)
            m_colorPage = new CColorControlWidget(this);
        page = m_colorPage;
    } else if (button == m_btnPlan) {
        if (!m_planPage)
            m_planPage = new CPlanTaskContralWidget; // the grid parents it
        page = m_planPage;
    } else if (button == m_btnMore) {
        if (!m_morePage) {
            m_morePage = new CToolsMoreWidget(this);
            m_morePage->OnActiveWndChanged(CAppContext::GetInstance()->m_activeLivePane.load());
            connect(m_morePage, &CToolsMoreWidget::sig_showAlarmPaneGrid, this,
                    &CToolsWidget::slot_showAlarmpaneGrid);
        }
        page = m_morePage;
    }
    if (!page)
        return;
    // Removal from the grid neither hides nor deletes a page: it stays a child of the panel and
    // would still be drawn unless hidden. Clicking the current tab again skips this.
    if (m_current && m_current != page) {
        m_current->hide();
        m_grid->removeWidget(m_current);
    }
    m_grid->addWidget(page, 1, 0, 1, 4);
    m_current = page;
    page->show();
}

void CToolsWidget::OnActiveWndChanged(int pane)
{
    if (m_colorPage)
        m_colorPage->OnActiveWndChanged(pane);
    if (m_morePage)
        m_morePage->OnActiveWndChanged(pane);
}

void CToolsWidget::OnColorNotify(const MdlMessage &record)
{
    if (record.code != 15)
        return;
    CAppContext *ctx = CAppContext::GetInstance();
    CPlayWndInfo *active = ctx->GetLivePane(ctx->m_activeLivePane.load());
    if (!active)
        return;
    {
        // Both fields are compared under one lock, which ends before the emit so that directly
        // connected slots do not run while it is held. With the pane on device 7, channel 2, a
        // record passes with param[6] = 7 and param[0] = 2.
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        if (active->deviceId != record.param[6] || active->channel != record.param[0])
            return;
    }
    emit sig_setColor(record.param[1], record.param[2], record.param[3], record.param[7]);
}

void CToolsWidget::SetVolumePose(int value)
{
    // No page makes the channel page, so this finds none in the program.
    if (m_channelPage)
        m_channelPage->slot_SetPose(value);
}

void CToolsWidget::slot_showAlarmpaneGrid()
{
    emit sig_ShowAlarmpaneGrid();
}
