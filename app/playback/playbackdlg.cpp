/*
 * Puts the playback window together and routes signals between its parts: a side tool box with two
 * search pages and a download page, a display area holding either the pane grid or the download
 * list, and a separate result frame. The constructor builds form, style, layout and panels in that
 * order and connects signals last, since each step uses widgets made before it. Searches send
 * their rows to the result frame, which sends back files to play and download tasks. The open page
 * and the active pane's state together choose the grid's view. In full screen, an event filter and
 * mouse tracking bring the title bar and side panel back at the window's edges.
 */
#include "playbackdlg.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/playwndinfo.h"
#include "hub/controllers/playbackhandle.h"
#include "playback/devrecordsearchwidget.h"
#include "playback/downloadlist.h"
#include "playback/downloadtask.h"
#include "playback/localrecordsearchwidget.h"
#include "playback/playbacktips.h"
#include "playback/searchresultframe.h"
#include "widgets/mytoolbox.h"
#include "widgets/picturebutton.h"

#include <panegrid.h>

#include <QApplication>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QDesktopWidget>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScreen>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>



// The window's own widgets, named as the skin's style sheets and the main window expect them.
struct CPlayBackDlg::Form
{
    QGridLayout *m_gridLayout = nullptr;
    QWidget *topWiget = nullptr;
    QGridLayout *gridLayout = nullptr;
    QHBoxLayout *horizontalLayout_7 = nullptr;
    QWidget *TextLogoWidget = nullptr;
    QWidget *m_topWidget = nullptr;
    // Belongs to no layout: eventFilter moves it to the right end of m_topWidget whenever that
    // widget is resized.
    QWidget *sysButton = nullptr;
    QHBoxLayout *m_sysbtnLayout = nullptr;
    CPictureButton *Minibtn = nullptr;
    CPictureButton *maxBtn = nullptr;
    CPictureButton *closeBtn = nullptr;
    QWidget *tabWidget_2 = nullptr;
    QWidget *widget = nullptr;
    QWidget *tabWidget_3 = nullptr;
    QHBoxLayout *horizontalLayout_3 = nullptr;
    // The index is also the button's id in m_tabGroup and the page number sent by
    // sig_changeMainPage; 1 is this window's own page.
    QToolButton *tabs[6] = {};
    QToolButton *tabpage_fullScreen = nullptr;
    QWidget *left = nullptr;
    QVBoxLayout *leftLayout = nullptr;
    QWidget *m_disPlayWidget = nullptr;
    QVBoxLayout *verticalLayout = nullptr;
    QWidget *statusBar = nullptr;
};

namespace {

const char *const kTabNames[6] = {"tabpage_Monitor", "tabpage_PlayBack", "tabpage_PersonnelManage",
                                  "tabpage_DevManage", "tabpage_BusinessManage", "tabpage_SystemManage"};
// Runs parallel to kTabNames: entry i of both arrays describes tab i, so the two must keep the
// same order.
const char *const kTabKeys[6] = {"Playback.Monitor", "Playback.Playback", "Playback.UserManage",
                                 "Playback.DeviceManage", "Playback.Business", "Playback.SystemManage"};

QString Tr(const char *key)
{
    return CInitLanguage::Translate(QString::fromLatin1(key));
}

template <class W>
W *Named(W *w, const char *name)
{
    // Returns its argument, so that a widget or layout can be created, named and stored in one
    // expression.
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

}  // namespace

CPlayBackDlg::CPlayBackDlg(QWidget *parent)
    : QDialog(parent), m_mainWidget(parent), m_ui(new Form), m_timeBar(new quint32[CPlayWndInfo::TimeBarCells])
{
    setObjectName(QStringLiteral("CPlayBackDlg"));
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    BuildForm();
    StyleForm();
    ApplySkinLayout();
    // Gives the maximise button a rectangle to return to even before on_maxBtn_clicked has saved
    // one.
    m_normalRect = m_mainWidget ? m_mainWidget->geometry() : geometry();
    ApplyTabTexts();
    ClearTimeBar();
    BuildPanels();
    ApplyRights();
    m_fullScreen = false;
    CPlaybackHandle::GetInstance()->SetPlaybackDlg(this);
    // Qt can only queue arguments of registered types between threads, and it looks them up by the
    // name written in the signal. That is why ulong is registered under its own spelling, and why
    // this comes before Connect().
    qRegisterMetaType<VG_Record_Result_Info>("VG_Record_Result_Info");
    qRegisterMetaType<Series_Play_Info_t>("Series_Play_Info_t");
    qRegisterMetaType<Btn_type_EX>("Btn_type_EX");
    qRegisterMetaType<ulong>("ulong");
    Connect();
}

CPlayBackDlg::~CPlayBackDlg()
{
    CPlaybackHandle *handle = CPlaybackHandle::GetInstance();
    // Cleared first, so that the handle no longer points to a window that is being taken apart.
    handle->SetPlaybackDlg(nullptr);
    // Pane records outlive the window: they must not keep its pane widgets.
    for (int i = 0; i < PaneCount; ++i) {
        // A pane record is cleared only if its owner is still this grid's widget. A record that
        // has since been given another window is left alone.
        CPlayWndInfo *p = Pane(i);
        if (p && m_paneGrid && p->owner == m_paneGrid->GetHWND(i))
            CAppContext::GetInstance()->SetPlaybackPaneWindow(nullptr, 0, i);
    }
    // The group was created without a parent, so nothing else deletes it. Deleting the Form frees
    // only the struct of pointers; the widgets in it are children of the window and go with it.
    delete m_tabGroup;
    delete m_ui;
}

void CPlayBackDlg::BuildForm()
{
    // The outer grid has the title bar in row 0 and the status bar in row 3, both two columns
    // wide. Row 1 holds the side panel and the display area, in columns that ApplySkinLayout may
    // swap.
    Form &f = *m_ui;
    f.m_gridLayout = Named(new QGridLayout(this), "m_gridLayout");

    f.topWiget = Named(new QWidget(this), "topWiget");
    f.topWiget->setFixedHeight(64);
    f.gridLayout = Named(new QGridLayout(f.topWiget), "gridLayout");
    f.gridLayout->setContentsMargins(0, 0, 0, 0);
    f.gridLayout->setSpacing(0);
    f.horizontalLayout_7 = Named(new QHBoxLayout, "horizontalLayout_7");
    f.TextLogoWidget = Named(new QWidget(f.topWiget), "TextLogoWidget");
    f.TextLogoWidget->setFixedWidth(400);
    f.TextLogoWidget->setMaximumHeight(40);
    f.m_topWidget = Named(new QWidget(f.topWiget), "m_topWidget");
    f.sysButton = Named(new QWidget(f.m_topWidget), "sysButton");
    // Keeps the title bar's bare skin colour off the buttons' pictures.
    f.sysButton->setStyleSheet(QStringLiteral("QToolButton{background:transparent;}"));
    f.m_sysbtnLayout = Named(new QHBoxLayout(f.sysButton), "m_sysbtnLayout");
    f.m_sysbtnLayout->setContentsMargins(0, 0, 0, 0);
    f.Minibtn = Named(new CPictureButton(f.sysButton), "Minibtn");
    f.maxBtn = Named(new CPictureButton(f.sysButton), "maxBtn");
    f.maxBtn->setCheckable(true);
    f.closeBtn = Named(new CPictureButton(f.sysButton), "closeBtn");
    f.m_sysbtnLayout->addWidget(f.Minibtn);
    f.m_sysbtnLayout->addWidget(f.maxBtn);
    f.m_sysbtnLayout->addWidget(f.closeBtn);
    f.horizontalLayout_7->addWidget(f.TextLogoWidget);
    f.horizontalLayout_7->addWidget(f.m_topWidget);
    f.gridLayout->addLayout(f.horizontalLayout_7, 0, 0);

    f.tabWidget_2 = Named(new QWidget(f.topWiget), "tabWidget_2");
    auto *tab2Layout = new QHBoxLayout(f.tabWidget_2);
    tab2Layout->setContentsMargins(0, 0, 0, 0);
    f.widget = Named(new QWidget(f.tabWidget_2), "widget");
    tab2Layout->addWidget(f.widget);
    auto *widgetLayout = new QHBoxLayout(f.widget);
    widgetLayout->setContentsMargins(0, 0, 0, 0);
    f.tabWidget_3 = Named(new QWidget(f.widget), "tabWidget_3");
    widgetLayout->addWidget(f.tabWidget_3);
    f.horizontalLayout_3 = Named(new QHBoxLayout(f.tabWidget_3), "horizontalLayout_3");
    f.horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < 6; ++i) {
        f.tabs[i] = Named(new QToolButton(f.tabWidget_3), kTabNames[i]);
        f.horizontalLayout_3->addWidget(f.tabs[i]);
    }
    // The stretch sits at index 6, after the tabs at 0 to 5, and pushes the full-screen button at
    // index 7 to the right end.
    f.horizontalLayout_3->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    f.tabpage_fullScreen = Named(new QToolButton(f.tabWidget_3), "tabpage_fullScreen");
    f.tabpage_fullScreen->setCheckable(true);
    f.horizontalLayout_3->addWidget(f.tabpage_fullScreen);
    f.gridLayout->addWidget(f.tabWidget_2, 1, 0);
    f.m_gridLayout->addWidget(f.topWiget, 0, 0, 1, 2);

    f.left = Named(new QWidget(this), "left");
    f.left->setFixedWidth(250);
    f.leftLayout = Named(new QVBoxLayout(f.left), "leftLayout");
    f.m_gridLayout->addWidget(f.left, 1, 0);
    f.m_disPlayWidget = Named(new QWidget(this), "m_disPlayWidget");
    f.verticalLayout = Named(new QVBoxLayout(f.m_disPlayWidget), "verticalLayout");
    f.verticalLayout->setContentsMargins(0, 0, 0, 0);
    f.m_gridLayout->addWidget(f.m_disPlayWidget, 1, 1);
    f.statusBar = Named(new QWidget(this), "statusBar");
    f.statusBar->setFixedHeight(25);
    f.m_gridLayout->addWidget(f.statusBar, 3, 0, 1, 2);

    connect(f.Minibtn, &QToolButton::clicked, this, &CPlayBackDlg::on_Minibtn_clicked);
    connect(f.closeBtn, &QToolButton::clicked, this, &CPlayBackDlg::on_closeBtn_clicked);
    connect(f.maxBtn, &QToolButton::clicked, this, &CPlayBackDlg::on_maxBtn_clicked);
}

void CPlayBackDlg::StyleForm()
{
    Form &f = *m_ui;
    CAppContext *app = CAppContext::GetInstance();
    app->StyleButton(f.Minibtn, QStringLiteral("MainWig_Min_Btn"));
    app->StyleButton(f.closeBtn, QStringLiteral("MainWig_Close_Btn"));
    app->StyleButton(f.maxBtn, QStringLiteral("MainWig_MaxNorm_Chk"));
    // The skin sizes count only when both are above zero; otherwise the widgets keep their natural
    // size.
    if (app->m_sysButtonWidth > 0 && app->m_sysButtonHeight > 0)
        f.sysButton->setFixedSize(app->m_sysButtonWidth, app->m_sysButtonHeight);
    if (app->m_sysSingleWidth > 0 && app->m_sysSingleHeight > 0) {
        for (QWidget *b : {static_cast<QWidget *>(f.Minibtn), static_cast<QWidget *>(f.maxBtn),
                           static_cast<QWidget *>(f.closeBtn)})
            b->setFixedSize(app->m_sysSingleWidth, app->m_sysSingleHeight);
    }
    f.m_sysbtnLayout->setSpacing(app->m_sysButtonSpace);

    const QString logo = QCoreApplication::applicationDirPath() + QStringLiteral("/../Resources/NVRLogoText.png");
    const QPixmap logoPicture(logo);
    // The fixed height replaces the 40 pixel maximum set in BuildForm, so a taller logo is not cut
    // off. If the picture cannot be loaded, the heights from BuildForm stay.
    if (!logoPicture.isNull()) {
        f.TextLogoWidget->setFixedHeight(logoPicture.height());
        f.m_topWidget->setFixedHeight(logoPicture.height());
    }
    // Once: the logo is narrower than the 400 px the widget is given.
    f.TextLogoWidget->setStyleSheet(
        QStringLiteral("QWidget{background-image:url(%1);background-repeat:no-repeat;}").arg(logo));
    f.m_topWidget->setStyleSheet(
        QStringLiteral("QWidget#m_topWidget{background-image:url(%1);}").arg(app->IconFile(QStringLiteral("titleBack"))));
    // Needed from the start, not just in full screen: the Resize events of this widget are what
    // place the system buttons.
    f.m_topWidget->installEventFilter(this);
    f.TextLogoWidget->installEventFilter(this);

    // The #left selector keeps the background on the panel itself; a bare declaration would also
    // apply to its child widgets.
    f.left->setStyleSheet(QStringLiteral("QWidget#left{%1}").arg(app->SkinValue(QStringLiteral("MultiView/MAIN_BKGround"))));
    f.topWiget->setStyleSheet(app->SkinValue(QStringLiteral("/MultiView/mainwidget_topWiget")));
    f.tabWidget_3->setStyleSheet(app->SkinValue(QStringLiteral("/MultiView/mainwidget_tabWidget")));
    f.statusBar->setStyleSheet(app->SkinValue(QStringLiteral("/MultiView/mainwidget_statusBar")));
    f.m_disPlayWidget->setStyleSheet(
        QStringLiteral("QWidget#m_disPlayWidget{%1}").arg(app->SkinValue(QStringLiteral("/MultiView/MAIN_CTGround"))));
}

void CPlayBackDlg::ApplySkinLayout()
{
    Form &f = *m_ui;
    CAppContext *app = CAppContext::GetInstance();
    if (app->m_playbackSideWidth > 0)
        f.left->setFixedWidth(app->m_playbackSideWidth);
    f.leftLayout->setContentsMargins(app->m_playbackSideContentMargin);
    f.m_gridLayout->setContentsMargins(app->m_marginLeft, app->m_marginTop, app->m_marginRight, app->m_marginBottom);
    // Zero leaves the side panel in the left column, where BuildForm put it. Any other value swaps
    // the two columns below.
    if (app->m_leftRight == 0) {
        if (app->GetOemType() == 2)
            f.TextLogoWidget->setMinimumSize(465, 40);
        f.m_gridLayout->setSpacing(app->m_space);
        return;
    }
    // Both widgets leave the grid before either is added again, so the two never share a cell
    // during the swap.
    f.m_gridLayout->removeWidget(f.left);
    f.m_gridLayout->removeWidget(f.m_disPlayWidget);
    f.m_gridLayout->addWidget(f.left, 1, 1);
    f.m_gridLayout->addWidget(f.m_disPlayWidget, 1, 0);
    f.m_gridLayout->setHorizontalSpacing(app->m_space);
    if (app->GetOemType() == 1) {
        f.horizontalLayout_3->removeWidget(f.tabpage_fullScreen);
        // With the button taken out, the row holds six tabs at 0 to 5 and the stretch at 6.
        // Inserting at 6 puts the button straight after the last tab, with the stretch behind it.
        f.horizontalLayout_3->insertWidget(6, f.tabpage_fullScreen);
    }
}

void CPlayBackDlg::ApplyTabTexts()
{
    for (int i = 0; i < 6; ++i)
        m_ui->tabs[i]->setText(Tr(kTabKeys[i]));
    m_ui->tabpage_fullScreen->setText(Tr(m_fullScreen ? "Tab.ExitFullScreen" : "Tab.FullScreen"));
}

void CPlayBackDlg::BuildPanels()
{
    Form &f = *m_ui;
    // The pages are numbered in the order they are added: 0 device search, 1 local search, 2
    // downloads. The int form of setCurrentItem, which the search pages' sig_PlayeMode is wired
    // to, depends on this order.
    m_playbackToolBox = new CMyToolBox(f.left);
    f.leftLayout->addWidget(m_playbackToolBox);
    m_resultFrame = new CSearchResultFrame(this);
    m_resultFrame->hide();
    m_devSearch = new CDevRecordSearchWidget(this);
    m_playbackToolBox->addItem(m_devSearch, Tr("Playback.Device record"), 1);
    m_localSearch = new CLocalRecordSearchWidget(this);
    m_playbackToolBox->addItem(m_localSearch, Tr("Playback.Local record"), 1);
    // An empty page: its purpose is to be selected, upon which slot_switPage shows the download
    // list in the display area.
    m_downloadPage = new QWidget(this);
    m_playbackToolBox->addItem(m_downloadPage, Tr("Playback.Download list"), 1);
    // The page signal is not connected yet, so slot_switPage does not run for this first
    // selection. The lines below therefore put the grid into the layout and set m_displayContent
    // themselves.
    m_playbackToolBox->setCurrentItem(0);

    m_paneGrid = new CPaneGrid(f.m_disPlayWidget, WND_TYPE_PLAYBACK, PaneCount);
    m_paneGrid->SetShowWndNo(PaneCount);
    f.verticalLayout->addWidget(m_paneGrid);
    m_displayContent = m_paneGrid;
    // Stays out of the layout until slot_switPage adds it, so that only one of grid and list takes
    // up the display area.
    m_downloadList = new CDownloadList(f.m_disPlayWidget);
    m_downloadList->hide();

    m_tabGroup = new QButtonGroup;
    m_tabGroup->setExclusive(true);
    for (int i = 0; i < 6; ++i) {
        f.tabs[i]->setCheckable(true);
        m_tabGroup->addButton(f.tabs[i], i);
    }
    f.tabs[1]->setChecked(true);

    // Panes of the grid draw the playback decode channels 64 + pane.
    for (int i = 0; i < PaneCount; ++i) {
        // Asking for winId() makes Qt create a native window for the pane, whose handle goes into
        // the pane record next to the widget. Panes the grid does not supply are skipped.
        auto *pane = static_cast<QWidget *>(m_paneGrid->GetHWND(i));
        if (pane)
            CAppContext::GetInstance()->SetPlaybackPaneWindow(pane, pane->winId(), i);
    }
}

void CPlayBackDlg::ApplyRights()
{
    CDataManager *dm = CDataManager::GetInstance();
    // Administrators keep all six tabs. For others, tab 2 is hidden whatever their rights, tabs 1,
    // 3 and 4 depend on rights, and tabs 0 and 5 are left as they are.
    if (dm->IsAdmin())
        return;
    Form &f = *m_ui;
    f.tabs[2]->hide();
    f.tabs[3]->setVisible(dm->HasRight(RightDeviceManage));
    f.tabs[1]->setVisible(dm->HasRight(RightPlayback));
    // One of the four rights is enough to show the tab.
    f.tabs[4]->setVisible(dm->HasRight(RightMonitorPlan) || dm->HasRight(RightBackup) || dm->HasRight(RightAlarmLink)
                        || dm->HasRight(RightEmap));
}

void CPlayBackDlg::Connect()
{
    CPlaybackHandle *handle = CPlaybackHandle::GetInstance();
    connect(m_playbackToolBox, QOverload<QWidget *>::of(&CMyToolBox::currentItemChanged), this,
            &CPlayBackDlg::slot_switPage);
    connect(m_paneGrid, &CPaneGrid::sig_activeWnd, this, &CPlayBackDlg::slot_onActiveWnd);
    connect(m_tabGroup, &QButtonGroup::idClicked, this, &CPlayBackDlg::slot_btnClicked);
    connect(handle, &CPlaybackHandle::sig_activeWnd, this, &CPlayBackDlg::slot_onActiveWnd);
    connect(m_ui->tabpage_fullScreen, &QToolButton::clicked, this, &CPlayBackDlg::slot_fullScreen);
    connect(m_paneGrid, &CPaneGrid::sig_SliderMoved, this, &CPlayBackDlg::slot_SliderMoved);
    connect(m_paneGrid, &CPaneGrid::sig_VoiceChanged, this, &CPlayBackDlg::slot_VoiceChange);
    connect(m_paneGrid, &CPaneGrid::sig_OnWndBtnClick, this, &CPlayBackDlg::slot_BtnClicked);
    // The window listens to its own signals so that code on another thread can emit them: Qt's
    // automatic connection then queues the slot to the window's thread, where widgets may be
    // touched. Emitted on that thread, they call the slot directly.
    connect(this, &CPlayBackDlg::sig_wndPose, this, &CPlayBackDlg::slot_SetWndPose);
    connect(this, &CPlayBackDlg::sig_Messagebox, this, &CPlayBackDlg::slot_Messagebox);
    connect(this, &CPlayBackDlg::sig_ResetWndBtnStatus, this, &CPlayBackDlg::slot_ResetWndBtnStatus);
    connect(this, &CPlayBackDlg::sig_SetSpeedInfo, this, &CPlayBackDlg::slot_SetSpeedInfo);
    connect(this, &CPlayBackDlg::sig_SetWndBtnStatus, this, &CPlayBackDlg::slot_SetWndBtnStatus);
    connect(this, &CPlayBackDlg::sig_SetWndMessage, this, &CPlayBackDlg::slot_SetWndMessage);
    connect(this, &CPlayBackDlg::sig_FlushDownLoadStatus, this, &CPlayBackDlg::slot_FlushDownLoadStatus);
    connect(m_devSearch, &CDevRecordSearchWidget::sig_PlayeMode, m_playbackToolBox,
            QOverload<int>::of(&CMyToolBox::setCurrentItem));
    connect(m_devSearch, &CDevRecordSearchWidget::sig_chanelListChange, this, &CPlayBackDlg::slot_chanelListChange);
    connect(m_devSearch, &CDevRecordSearchWidget::sig_showSearchResult, this, &CPlayBackDlg::slot_ShowSearchResult);
    connect(m_paneGrid, &CPaneGrid::sig_TimerSliderdbClicked, this, &CPlayBackDlg::slot_StartTimePlayback);
    connect(m_paneGrid, &CPaneGrid::sig_TimerSliderReleased, this, &CPlayBackDlg::slot_SeekTimePlayback);
    connect(this, &CPlayBackDlg::sig_ShowDevRecords, m_resultFrame, &CSearchResultFrame::slot_InsertRecords);
    connect(m_resultFrame, &CSearchResultFrame::sig_startfilePlayback, this, &CPlayBackDlg::slot_StartFilePlayback);
    connect(this, &CPlayBackDlg::sig_ClearSearchResult, m_resultFrame, &CSearchResultFrame::slot_ClearResult);
    // One signal is chained to another, so clearing from the local page takes the same path to the
    // result frame as sig_ClearSearchResult emitted by this window.
    connect(m_localSearch, &CLocalRecordSearchWidget::sig_ClearResult, this, &CPlayBackDlg::sig_ClearSearchResult);
    connect(m_localSearch, &CLocalRecordSearchWidget::sig_setWndPose, this, &CPlayBackDlg::slot_SetWndPose);
    // sig_PlayeMode also exists without an argument and setCurrentItem is overloaded too, so the
    // int versions have to be named.
    connect(m_localSearch, QOverload<int>::of(&CLocalRecordSearchWidget::sig_PlayeMode), m_playbackToolBox,
            QOverload<int>::of(&CMyToolBox::setCurrentItem));
    connect(m_devSearch, &CDevRecordSearchWidget::sig_Searched, m_resultFrame, &CSearchResultFrame::slot_onSearched);
    connect(m_localSearch, &CLocalRecordSearchWidget::sig_Searched, m_resultFrame,
            &CSearchResultFrame::slot_onSearched);
    connect(m_devSearch, &CDevRecordSearchWidget::sig_MultiChecked, m_resultFrame,
            &CSearchResultFrame::slot_onMultiChecked);
    connect(m_devSearch, &CDevRecordSearchWidget::sig_chanelListChange, m_resultFrame,
            &CSearchResultFrame::slot_chanelListChange);
    connect(m_localSearch, &CLocalRecordSearchWidget::sig_InsertRecords, m_resultFrame,
            &CSearchResultFrame::slot_InsertRecords);
    connect(m_localSearch, &CLocalRecordSearchWidget::sig_showSearchResult, this,
            &CPlayBackDlg::slot_ShowSearchResult);
    connect(m_resultFrame, &CSearchResultFrame::sig_ShowDevQueryResult, m_devSearch,
            &CDevRecordSearchWidget::slot_ShowLastQueryResult);
    // The frame gets a callable instead of a signal because it needs the answer: AddDownloadTask
    // returns whether the list took the task.
    m_resultFrame->SetDownloadSink([this](DownloadTask *task) { return AddDownloadTask(task); });
}

void CPlayBackDlg::ShowTip(const QString &textKey)
{
    // Goes through the signal rather than calling slot_Messagebox, so that the box opens on the
    // window's own thread wherever this is called from.
    emit sig_Messagebox(Tr("System.Prompt"), CInitLanguage::Translate(textKey));
}

// ---- Page buttons and side-panel pages ----

void CPlayBackDlg::slot_btnClicked(int id)
{
    // The window's own tab: the page is already showing, so nothing has to change.
    if (id == 1)
        return;
    hide();
    // The result frame is hidden separately, so that it does not stay up without the page it
    // belongs to.
    m_resultFrame->hide();
    emit sig_changeMainPage(id);
    // The click has checked the tab of the other page. As the window is only hidden, its own tab
    // is checked again for the next time it is shown.
    m_ui->tabs[1]->setChecked(true);
}

void CPlayBackDlg::slot_switPage(QWidget *page)
{
    QVBoxLayout *layout = m_ui->verticalLayout;
    // Removing a widget from a layout does not hide it, so both calls are needed; otherwise the
    // old content would stay visible at its last place.
    if (m_displayContent) {
        m_displayContent->hide();
        layout->removeWidget(m_displayContent);
    }
    // A null page is not a search page and so shows the download list, as the download page does.
    const bool searchPage = page && (page == static_cast<QWidget *>(m_devSearch) ||
                                     page == static_cast<QWidget *>(m_localSearch));
    QWidget *content = searchPage ? static_cast<QWidget *>(m_paneGrid) : static_cast<QWidget *>(m_downloadList);
    layout->addWidget(content);
    content->show();
    m_displayContent = content;
    // The view depends on the open page as well as on the pane, so a change between the two search
    // pages has to update it although the grid stays in place.
    if (content == m_paneGrid)
        UpdateViewType();
}

void CPlayBackDlg::UpdateViewType()
{
    // State 2 takes its view from byTime and state 3 uses the file view, whichever page is open.
    // In other states the page decides: an idle pane on the local page gives the file view and
    // source 1, on another page the time line and source 0. Without a pane record the time line
    // and source 0 are used.
    const bool localPage = m_playbackToolBox->currentWidget() == static_cast<QWidget *>(m_localSearch);
    bool timeLine = true;
    bool idle = false;
    if (CPlayWndInfo *p = Pane(ActivePane())) {
        const int state = p->state;
        if (state == 2)
            timeLine = p->byTime != 0;
        else if (state == 3)
            timeLine = false;
        else {
            idle = true;
            timeLine = !localPage;
        }
    }
    m_paneGrid->ChangePlaybackViewType(timeLine ? PLAYBACK_VIEW_TIMELINE : PLAYBACK_VIEW_FILE);
    m_resultFrame->ShowSource(idle && localPage ? 1 : 0);
}

void CPlayBackDlg::slot_ShowSearchResult()
{
    m_resultFrame->show();
}

void CPlayBackDlg::slot_Messagebox(QString title, QString text)
{
    PlaybackTips::ShowText(this, text, title);
}

void CPlayBackDlg::slot_FlushDownLoadStatus(ulong sessionKey, int state, QString text)
{
    // A short download can finish before the answer to its start arrives: its "downloading" report then comes
    // after completion, and a finished or failed row stays as it is.
    for (int i = 0; state == DownloadTask::Loading && i < m_downloadList->count(); ++i) {
        // Only a Loading report enters this loop; other states go straight to the update. Rows of
        // other sessions are passed over, and one finished or failed row with this key is enough
        // to drop the report.
        if (m_downloadList->TaskSessionKey(i) != int(sessionKey))
            continue;
        const int status = m_downloadList->TaskStatus(i);
        if (status == DownloadTask::Done || status == DownloadTask::Failed)
            return;
    }
    m_downloadList->UpdateStatus(sessionKey, state, text);
}

bool CPlayBackDlg::AddDownloadTask(DownloadTask *task)
{
    // A null task is answered with false and does not reach the list.
    return task && m_downloadList->AddTask(task);
}

// ---- Device changes ----

void CPlayBackDlg::slot_InsertDev(long deviceId, int local)
{
    // A device goes into one tree per call: the local search tree for a non-zero flag, the device
    // search tree for zero.
    if (local != 0) {
        m_localSearch->AddDevice(int(deviceId));
        return;
    }
    m_devSearch->AddDevice(int(deviceId));
}

void CPlayBackDlg::slot_DelGroupDev(long deviceId, long groupId, int which)
{
    // A bit mask: 1 removes the device from the device search tree and ends its playback, 2
    // removes it from the local search tree, and 3 does both. With 2 alone, running panes are not
    // touched.
    if (which & 1) {
        m_devSearch->RemoveDevice(int(deviceId), int(groupId));
        CPlaybackHandle *handle = CPlaybackHandle::GetInstance();
        for (int i = 0; i < PaneCount; ++i) {
            CPlayWndInfo *p = Pane(i);
            // Only panes in state 2 that belong to this device are closed; panes in state 3 play
            // on.
            if (!p || p->state != 2 || p->deviceId != deviceId)
                continue;
            // Read before the pane is closed, so that the number does not depend on what closing
            // does to the record. It is -1 when no pane is linked.
            const int linked = p->LinkedPane ? p->LinkedPane->wndNo : -1;
            // Synchronised panes are closed together, including those of other devices. So the
            // buttons of every pane are reset, and the search ends because no pane is left to
            // close.
            if (handle->IsSynchronised()) {
                handle->CloseAll();
                for (int j = 0; j < PaneCount; ++j)
                    EmitResetWndBtnStatus(j);
                break;
            }
            handle->ClosePane(i);
            EmitResetWndBtnStatus(i);
            EmitResetWndBtnStatus(linked);
        }
    }
    if (which & 2)
        m_localSearch->RemoveDevice(int(deviceId), int(groupId));
}

void CPlayBackDlg::slot_UpDateDevice(long deviceId)
{
    m_localSearch->UpdateDevice(int(deviceId));
}

// ---- Placement ----

void CPlayBackDlg::ShowAtGeometry(QRect rect, bool fullScreen)
{
    // This rectangle is not final if there is a main widget: with fullScreen false, SetFullScreen
    // then moves the window to that widget's geometry.
    setGeometry(rect);
    show();
    SetFullScreen(fullScreen);
    // The event filter may have hidden the title bar during an earlier full-screen spell, and
    // entering full screen does not show it again.
    m_ui->topWiget->setVisible(true);
}

void CPlayBackDlg::SetMaxBtnChecked(bool checked)
{
    // Does not move the window: setChecked emits toggled but not clicked, so on_maxBtn_clicked
    // does not run. The picture is set separately to match.
    m_ui->maxBtn->setChecked(checked);
    m_ui->maxBtn->setState(checked ? CPictureButton::CheckNormal : CPictureButton::Normal);
}

bool CPlayBackDlg::IsMaxBtnChecked() const
{
    return m_ui->maxBtn->isChecked();
}

void CPlayBackDlg::on_maxBtn_clicked(bool checked)
{
    if (checked) {
        // Saved before the window grows, as this is the rectangle the second click restores.
        m_normalRect = geometry();
        QScreen *screen = QGuiApplication::primaryScreen();
        // The available area leaves out the space reserved by the desktop, such as a task bar.
        // Without a primary screen the size stays as it is.
        if (screen)
            setGeometry(screen->availableGeometry());
    } else {
        setGeometry(m_normalRect);
    }
}

void CPlayBackDlg::on_Minibtn_clicked()
{
    showMinimized();
}

void CPlayBackDlg::on_closeBtn_clicked()
{
    // Only hides the window: the object, its panes and its download list live on, and
    // ShowAtGeometry can bring it back.
    hide();
}

void CPlayBackDlg::slot_fullScreen(bool on)
{
    // The main window switches itself first, through its own slot when it is there.
    if (m_mainWidget && m_mainWidget->metaObject()->indexOfMethod("SetFullScreen(bool)") >= 0)
        QMetaObject::invokeMethod(m_mainWidget, "SetFullScreen", Qt::DirectConnection, Q_ARG(bool, on));
    // Has to follow the main window's switch. The direct call above has finished by now, so on
    // leaving full screen the geometry copied in SetFullScreen is the main window's new one.
    SetFullScreen(on);
}

void CPlayBackDlg::SetFullScreen(bool on)
{
    Form &f = *m_ui;
    // Without tracking, Qt reports pointer moves only while a button is held, and the hidden bars
    // could not be called back by merely touching an edge.
    for (QWidget *w : {static_cast<QWidget *>(this), f.m_disPlayWidget, static_cast<QWidget *>(m_paneGrid),
                       static_cast<QWidget *>(m_downloadList)})
        w->setMouseTracking(on);
    // Keeps the button right for callers other than the button itself, such as ShowAtGeometry.
    f.tabpage_fullScreen->setChecked(on);
    // These filters are installed for full screen only. The Leave branches in eventFilter do not
    // test m_fullScreen, so a filter left in place would make the bars vanish in the normal window
    // too.
    QWidget *filtered[] = {f.m_disPlayWidget, f.topWiget, f.left, static_cast<QWidget *>(m_downloadList)};
    if (on) {
        for (QWidget *w : filtered)
            w->installEventFilter(this);
        showFullScreen();
        m_fullScreen = true;
        f.tabpage_fullScreen->setText(Tr("Tab.ExitFullScreen"));
        // The side panel goes at once, while the title bar stays until the pointer leaves it.
        f.left->hide();
        return;
    }
    for (QWidget *w : filtered)
        w->removeEventFilter(this);
    // Comes before setGeometry, so that the rectangle is applied to a normal window and not to a
    // full-screen one.
    showNormal();
    if (m_mainWidget)
        setGeometry(m_mainWidget->geometry());
    m_fullScreen = false;
    f.tabpage_fullScreen->setText(Tr("Tab.FullScreen"));
    // Either bar may be hidden at this point, and in the normal window no edge move would bring it
    // back.
    f.left->show();
    f.topWiget->show();
}

void CPlayBackDlg::mouseMoveEvent(QMouseEvent *event)
{
    if (m_fullScreen) {
        const QPoint at = event->pos();
        // The top three pixel rows, 0 to 2, call up the title bar. Hiding it again is left to the
        // Leave event in eventFilter.
        if (at.y() < 3)
            m_ui->topWiget->show();
        const bool right = CAppContext::GetInstance()->m_leftRight != 0;
        // The side panel answers at the edge it is laid out on. On the left that is x from 0 to 2;
        // on the right, in a window 1920 wide, x must be above 1917, which leaves 1918 and 1919.
        if ((!right && at.x() < 3) || (right && at.x() > width() - 3))
            m_ui->left->show();
    }
    QDialog::mouseMoveEvent(event);
}

bool CPlayBackDlg::eventFilter(QObject *object, QEvent *event)
{
    Form &f = *m_ui;
    // Keeps the system buttons one pixel from the right edge: a title area 1000 wide with buttons
    // 120 wide puts them at x = 879.
    if (object == f.m_topWidget && event->type() == QEvent::Resize)
        f.sysButton->move(f.m_topWidget->width() - f.sysButton->width() - 1, 0);
    else if (object == f.topWiget && event->type() == QEvent::Leave)
        f.topWiget->hide();
    else if (object == f.left && event->type() == QEvent::Leave)
        f.left->hide();
    else if (m_fullScreen && event->type() == QEvent::MouseMove && object->isWidgetType()) {
        // Pointer moves over child widgets count as moves over the window's edges.
        auto *move = static_cast<QMouseEvent *>(event);
        // The event's own position is relative to the child under the pointer, while
        // mouseMoveEvent compares with the window's edges. Going through global coordinates
        // converts it for a child at any depth.
        const QPoint at = mapFromGlobal(move->globalPos());
        QMouseEvent own(QEvent::MouseMove, at, move->globalPos(), move->button(), move->buttons(), move->modifiers());
        mouseMoveEvent(&own);
    }
    // The branches above only watch. The result comes from the base class, so handling a move here
    // does not by itself keep it from the widget it was meant for.
    return QDialog::eventFilter(object, event);
}
