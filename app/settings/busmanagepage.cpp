#include "busmanagepage.h"

#include "alarms/alarmlinkagepage.h"
#include "alarms/alarmsourcelist.h"
#include "core/appcontext.h"
#include "data/datamanager.h"
#include "emap/emapdlg.h"
#include "emap/emapeditpage.h"
#include "initlanguage.h"
#include "mainwindow/mainwidget.h"
#include "mainwindowlink.h"
#include "storeplanpage.h"
#include "tours/monitorplanwidget.h"
#include "tours/monitortasklist.h"
#include "tvwall/tvwalloption.h"
#include "tvwall/tvwallpage.h"
#include "widgets/mylistitem.h"
#include "widgets/mytoolbox.h"
#include "widgets/toolboxitem.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QtMath>
#include <QVBoxLayout>

namespace {

struct SectionSpec
{
    int kind;
    const char *titleKey;
    int right;
};

// The column's sections in their fixed order, each with the right it needs.
const SectionSpec kSections[] = {
    {CBusManagePage::KindStorePlan, "busm.storagemanage", RightBackup},
    {CBusManagePage::KindTour, "busm.tourplan", RightMonitorPlan},
    {CBusManagePage::KindTVWall, "busm.TVWall", RightDecoderManage},
    {CBusManagePage::KindEMap, "busm.EMap", RightEmap},
    {CBusManagePage::KindAlarmLink, "busm.AlarmLink", RightAlarmLink},
};

} // namespace

CBusManagePage::CBusManagePage(QWidget *parent)
    : QWidget(parent)
{
    BuildForm();
    AddSections();
    optionLayout->addWidget(m_toolBox);
    pageLayout->setAlignment(Qt::AlignLeft);
    ApplySkin();
    connect(m_toolBox, QOverload<int>::of(&CMyToolBox::currentItemChanged), this, &CBusManagePage::switchPage);
    connect(m_toolBox, QOverload<QWidget *>::of(&CMyToolBox::currentItemChanging), this,
            &CBusManagePage::onSwitchPre);
}

CBusManagePage::~CBusManagePage() = default;

void CBusManagePage::BuildForm()
{
    setObjectName(QStringLiteral("CBusManagePage"));
    resize(804, 448);
    pageLayout = new QHBoxLayout(this);
    pageLayout->setObjectName(QStringLiteral("pageLayout"));
    pageLayout->setSpacing(0);
    pageLayout->setContentsMargins(0, 0, 0, 0);

    Options = new QWidget(this);
    Options->setObjectName(QStringLiteral("Options"));
    Options->setMinimumWidth(180);
    Options->setMaximumWidth(210);
    optionLayout = new QVBoxLayout(Options);
    optionLayout->setObjectName(QStringLiteral("optionLayout"));
    optionLayout->setContentsMargins(0, 0, 1, 0);

    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    rightLayout = new QHBoxLayout(widget);
    rightLayout->setObjectName(QStringLiteral("rightLayout"));
    rightLayout->setSpacing(0);
    rightLayout->setContentsMargins(0, 0, 0, 0);

    pageLayout->addWidget(Options);
    pageLayout->addWidget(widget);
}

void CBusManagePage::AddSections()
{
    m_toolBox = new CMyToolBox(this);
    m_toolBox->setObjectName(QStringLiteral("m_toolBox"));
    CDataManager *dm = CDataManager::GetInstance();
    for (const SectionSpec &spec : kSections) {
        if (!dm->HasRight(spec.right))
            continue;
        QWidget *content = nullptr;
        switch (spec.kind) {
        case KindTour:
            content = m_taskList = new CMonitorTaskList(this);
            break;
        case KindTVWall:
            content = m_tvWallOption = new CTVWallOption(this);
            break;
        case KindAlarmLink:
            content = m_alarmSourceList = new CAlarmSourceList(this);
            break;
        case KindEMap:
            content = m_emapSection = new QWidget(this);
            break;
        default:
            content = new QWidget(this);
            break;
        }
        // The open section takes the column's height under its title, and the later titles stand at its foot
        // from the first paint on: a section opened with an empty content (plans, e-map) does not pull them up,
        // so a title stays where the operator saw it until it is itself pressed.
        content->setSizePolicy(content->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        m_toolBox->addItem(content, CInitLanguage::Translate(QString::fromLatin1(spec.titleKey)), 0);
        m_sections.insert(m_sections.size(), spec.kind);
    }
}

void CBusManagePage::ApplySkin()
{
    CAppContext *app = CAppContext::GetInstance();
    if (app->m_leftRight != 0) {
        pageLayout->removeWidget(widget);
        pageLayout->insertWidget(0, widget);
    }
    optionLayout->setContentsMargins(app->m_playbackSideContentMargin);
    // The column is as wide as its titles need, in the bold of an open section (a title cut at the first paint
    // reads as another), within its own bounds, and wider only up to the skin's own width. The skin's width is
    // the playback window's side panel's: held to the column's bounds otherwise, so that a configuration page
    // and its device tree fit beside it in the default window.
    int titles = 0;
    for (CToolBoxItem *title : m_toolBox->findChildren<CToolBoxItem *>()) {
        title->ensurePolished(); // in the style sheet's font
        QFont bold = title->font();
        bold.setBold(true);
        // The title draws its text in its width less 20 px, shortening a text of any fraction of a pixel more.
        const int text = qCeil(QFontMetricsF(bold).horizontalAdvance(title->titleText())) + 1;
        titles = qMax(titles, qMax(title->sizeHint().width(), text + 20));
    }
    const QMargins margins = optionLayout->contentsMargins();
    titles += margins.left() + margins.right();
    const int skin = app->m_playbackSideWidth;
    if (skin > 0)
        Options->setFixedWidth(
            qMax(qBound(Options->minimumWidth(), skin, Options->maximumWidth()), qMin(titles, skin)));
    else
        Options->setMaximumWidth(qMax(Options->maximumWidth(), titles));
    Options->setStyleSheet(QStringLiteral("QWidget#Options{border-right:1px solid gray;%1}")
                               .arg(app->SkinValue(QStringLiteral("/MultiView/MAIN_BKGround"))));
}

void CBusManagePage::slot_showBusImage()
{
    ++m_shown;
    show();
    if (m_toolBox->count() > 0) {
        m_toolBox->setCurrentItem(0);
        m_toolBox->show();
    }
}

void CBusManagePage::onSwitchPre(QWidget *leaving)
{
    if (leaving && leaving == m_emapSection && m_emapEdit)
        m_emapEdit->onShowWaringMesaage();
}

void CBusManagePage::switchPage(int index)
{
    const auto found = m_sections.constFind(index);
    if (found == m_sections.constEnd())
        return;
    if (found.value() == KindAlarmLink)
        ShowAlarmLinkage();
    else
        ShowSectionPage(found.value());
}

QWidget *CBusManagePage::TakeCurrentPage()
{
    QWidget *page = m_currentPage;
    if (page) {
        page->hide();
        rightLayout->removeWidget(page);
        m_currentPage = nullptr;
    }
    return page;
}

void CBusManagePage::MakeTVWallPage()
{
    if (m_tvWallPage)
        return;
    m_tvWallPage = new CTVWallPage(this);
    m_tvWallPage->hide();
    if (m_tvWallOption)
        connect(m_tvWallOption, &CTVWallOption::editModeChanged, m_tvWallPage, &CTVWallPage::changeEditMode);
}

void CBusManagePage::ShowSectionPage(int kind)
{
    TakeCurrentPage();
    QWidget *page = nullptr;
    switch (kind) {
    case KindStorePlan:
        if (!m_storePlan)
            m_storePlan = new CStorePlanPage(this);
        page = m_storePlan;
        break;
    case KindTour:
        if (!m_planWidget) {
            m_planWidget = new CMonitorPlanWidget(this);
            connect(m_taskList, &CListManageBase::itemCreated, m_planWidget, &CMonitorPlanWidget::newTaskCreated);
            connect(m_taskList, QOverload<CMyListItem *>::of(&CMyCtrlList::currentItemChanged), m_planWidget,
                    &CMonitorPlanWidget::changeCurrentTask);
            connect(m_planWidget, &CMonitorPlanWidget::taskNameChanged, m_taskList,
                    &CMonitorTaskList::setCurrentItemText);
            connect(m_planWidget, &CMonitorPlanWidget::saveAll, m_taskList, &CMonitorTaskList::onSaveTasks);
        }
        m_taskList->setCurrentIndex(0);
        page = m_planWidget;
        break;
    case KindTVWall:
        MakeTVWallPage();
        page = m_tvWallPage;
        break;
    case KindEMap:
        if (!m_emapEdit) {
            m_emapEdit = new CEMapEditPage(this);
            // A saved map shows at once in the viewer the main window keeps.
            if (CEMapDlg *viewer = CMainWidget::EmapDlg())
                connect(m_emapEdit, &CEMapEditPage::sig_updateMap, viewer, &CEMapDlg::onUpdateMap);
        }
        page = m_emapEdit;
        break;
    default:
        return;
    }
    // Into the layout first: joining it re-parents the page, which hides it.
    rightLayout->addWidget(page);
    page->show();
    m_currentPage = page;
}

void CBusManagePage::ShowAlarmLinkage()
{
    // The editor changes decoder links through the TV-wall page, also for a
    // user without the TV-wall right.
    MakeTVWallPage();
    if (TakeCurrentPage() == m_alarmLinkage && m_alarmLinkage) {
        // Pressing the open alarm section closes it.
        m_toolBox->setCurrentItem(-1);
        return;
    }
    if (!m_alarmLinkage) {
        m_alarmLinkage = new CAlarmLinkagePage(this);
        m_alarmLinkage->hide();
        connect(m_alarmSourceList, &CAlarmSourceList::sig_ShowCurrentAlarmLinkInfo, m_alarmLinkage,
                &CAlarmLinkagePage::slot_ShowCurrentAlarmLinkInfo);
        connect(m_alarmSourceList, &CAlarmSourceList::sig_ShowAlarmPage, m_alarmLinkage,
                &CAlarmLinkagePage::slot_ShowAlarmPage);
        connect(m_alarmLinkage, &CAlarmLinkagePage::sig_saveAlarmSource, m_alarmSourceList,
                &CAlarmSourceList::slot_saveAlarmSource);
        connect(this, &CBusManagePage::sig_RefreshAlarmSourceList, m_alarmSourceList,
                &CAlarmSourceList::slot_refreshAllAlarmList);
        connect(m_tvWallPage, &CTVWallPage::updateDecorderSetting, m_alarmLinkage,
                &CAlarmLinkagePage::slot_updateDecoder);
        MainWindowLink::ConnectBackupProgress(m_alarmLinkage);
    }
    emit sig_RefreshAlarmSourceList();
    // Shown only when the source list asks for it.
    rightLayout->addWidget(m_alarmLinkage);
    m_currentPage = m_alarmLinkage;
}
