/*
 * Builds the two-column device page and passes traffic between its parts. A group picked in the
 * group tree goes by signal straight to the add page, a change of tool box item reaches it through
 * switchPage, and search results pass through a signal of this class. Relays set here are handed
 * on to both pages, so SetRelays has to run before the group page can add sub-groups or delete
 * groups. The skin decides the width, side and spacing of the option column.
 */
#include "devicemanagepage.h"

#include "deviceaddpage.h"
#include "groupmanagerwidget.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "hub/mdlmessage.h"
#include "mytoolbox.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

CDeviceManagePage::CDeviceManagePage(QWidget *parent)
    : QWidget(parent)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CDeviceManagePage"));
    resize(766, 563);
    setWindowTitle(QStringLiteral("Form"));

    m_horizontalLayout = new QHBoxLayout(this);
    m_horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    m_horizontalLayout->setSpacing(0);
    m_horizontalLayout->setContentsMargins(0, 0, 0, 0);

    m_option = new QWidget(this);
    m_option->setObjectName(QStringLiteral("option"));
    m_option->setMinimumSize(210, 0);
    m_option->setMaximumWidth(210);
    m_optionLayout = new QVBoxLayout(m_option);
    m_optionLayout->setObjectName(QStringLiteral("optionLayout"));
    m_optionLayout->setSpacing(0);
    m_optionLayout->setContentsMargins(0, 0, 1, 0);
    m_horizontalLayout->addWidget(m_option);

    m_pageArea = new QWidget(this);
    m_pageArea->setObjectName(QStringLiteral("widget_2"));
    m_pageLayout = new QVBoxLayout(m_pageArea);
    m_pageLayout->setObjectName(QStringLiteral("pageLayout"));
    m_pageLayout->setSpacing(0);
    m_pageLayout->setContentsMargins(0, 0, 0, 0);
    m_horizontalLayout->addWidget(m_pageArea);

    CAppContext *app = CAppContext::GetInstance();
    // The skin value is spliced in as the rule's declarations; the #option selector keeps them off
    // the column's child widgets.
    m_option->setStyleSheet(
        QStringLiteral("QWidget#option{%1}").arg(app->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));

    m_toolBox = new CMyToolBox(this);
    m_groupPage = new CGroupManagerWidget(this);
    m_toolBox->addItem(m_groupPage, CInitLanguage::Translate(QStringLiteral("Dev.Device Group")), 0);
    m_optionLayout->addWidget(m_toolBox);

    // Needs m_groupPage and both columns already in the layout, since it resizes the one and may
    // reorder the others.
    OEMInterFaceTweaks();

    connect(m_toolBox, QOverload<int>::of(&CMyToolBox::currentItemChanged), this, &CDeviceManagePage::switchPage);
    // Must exist before setCurrentItem below: a currentItemChanged from that call runs switchPage,
    // which uses m_addPage unchecked.
    m_addPage = new CDeviceAddPage(this);
    m_pageLayout->addWidget(m_addPage);

    // Opening the editor fills the add page's tables once.
    m_toolBox->setCurrentItem(0);

    connect(this, &CDeviceManagePage::sig_searchResult, m_addPage, &CDeviceAddPage::slot_searchResult);
    connect(m_groupPage, &CGroupManagerWidget::sig_selOrg, m_addPage, &CDeviceAddPage::slot_selOrg);
}

CDeviceManagePage::~CDeviceManagePage() = default;

void CDeviceManagePage::SetRelays(const CDeviceRelays &relays)
{
    m_addPage->SetRelays(relays);
    m_groupPage->SetRelays(relays);
}

void CDeviceManagePage::OEMInterFaceTweaks()
{
    CAppContext *app = CAppContext::GetInstance();
    const QMargins margins = app->m_playbackSideContentMargin;
    // Without a skin width the column keeps its form's width.
    if (app->m_playbackSideWidth > 0) {
        // Replaces the 210 set in the constructor. For a side width of 240 with margins of 5 left
        // and right, the group page gets 230; qMax stops margins wider than the column from giving
        // a negative width.
        m_option->setFixedWidth(app->m_playbackSideWidth);
        m_groupPage->setFixedWidth(qMax(0, app->m_playbackSideWidth - margins.left() - margins.right()));
    }
    m_optionLayout->setContentsMargins(margins);
    if (app->m_leftRight != 0) {
        // removeWidget only takes the columns out of the layout, they stay children of this page;
        // adding them back in the other order puts the option column last.
        m_horizontalLayout->removeWidget(m_option);
        m_horizontalLayout->removeWidget(m_pageArea);
        m_horizontalLayout->addWidget(m_pageArea);
        m_horizontalLayout->addWidget(m_option);
    }
    int space = 0;
    app->GetMainSpace(&space);
    m_horizontalLayout->setSpacing(space);
}

void CDeviceManagePage::switchPage(int index)
{
    m_addPage->OnPageSwitched(index);
}

void CDeviceManagePage::EmitSearchResult(int result, int count, int kind)
{
    // The connection has the automatic type, so an emit from a thread other than the add page's is
    // queued with copies of the three numbers.
    emit sig_searchResult(result, count, kind);
}

void CDeviceManagePage::OnChangeNetResult(const MdlMessage &request, const MdlMessage &response)
{
    if (m_addPage)
        m_addPage->EmitChangeNetResult(request, response);
}

void CDeviceManagePage::OnChangeNetOverNetResult(const MdlMessage &request, const MdlMessage &response)
{
    if (m_addPage)
        m_addPage->EmitChangeOverNetResult(request, response);
}
