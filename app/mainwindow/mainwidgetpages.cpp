// Page switching: one page in the centre area at a time, the side panel
// only beside the monitor page, pages made on first use and kept.
#include "mainwidget.h"

#include "busmanagepage.h"
#include "data/deviceinfo.h"
#include "devices/devicemanagepage.h"
#include "devices/devicerelays.h"
#include "devices/subremotecfg.h"
#include "loadmeter.h"
#include "personnelmanagepage.h"
#include "picturebutton.h"
#include "playbackdlg.h"
#include "systemmanagepage.h"
#include "alarmnoticewidget.h"
#include "live/displaywidget.h"
#include "live/rtmonitoroption.h"

#include <QToolButton>
#include <QVBoxLayout>

// The common path of the page methods: each makes its page if needed, brings it here, and those
// with a tab then call SelectTab. A null page empties the centre area. Calling it with the page
// already shown leaves that page in place and only sets the side area.
void CMainWidget::ShowCentrePage(QWidget *page, bool withSide)
{
    // The old page leaves before the side area comes back: showing a widget lays its window out at once, and
    // side area and old page together would widen the window past the size the user gave it. The centre area
    // forgets the old page's size at once, not at its next layout pass.
    if (m_currentPage && m_currentPage != page) {
        // Leaving the layout neither hides nor deletes the page, so it is hidden explicitly and
        // keeps its state for the next visit.
        m_centerLayout->removeWidget(m_currentPage);
        m_currentPage->hide();
        m_centerWidget->updateGeometry();
    }
    m_optionWidget->setVisible(withSide);
    if (page) {
        // A page that left was taken out of the layout and is added again; one that is still there
        // must not be added twice.
        if (m_centerLayout->indexOf(page) < 0)
            m_centerLayout->addWidget(page);
        page->show();
    }
    m_currentPage = page;
}

// Moves the checked state and the bold font to the given tab, which must not be null. On the first
// call there is no previous tab, so no fonts are swapped.
void CMainWidget::SelectTab(QToolButton *tab)
{
    // The bold font follows the current tab.
    if (m_currentTab && m_currentTab != tab) {
        // The two fonts change places: with Monitor bold and Devices plain, choosing Devices
        // leaves Monitor plain and Devices bold. The same tab again skips this, or its font would
        // be handled for nothing.
        const QFont current = m_currentTab->font();
        m_currentTab->setFont(tab->font());
        tab->setFont(current);
        m_currentTab->setChecked(false);
    }
    // Also needed for the tab that is already current: a click on a checked button unchecks it,
    // and this checks it again.
    tab->setChecked(true);
    m_currentTab = tab;
}

// Shows the live page with its side panel. Without m_hasUserFolder, this and the other page
// methods return before making or changing anything.
void CMainWidget::intPageMonitor(bool)
{
    if (!m_hasUserFolder)
        return;
    // On a repeated call this is the same panel that is added again below, so the layout holds it
    // just once.
    if (m_currentSidePage) {
        m_optionLayout->removeWidget(m_currentSidePage);
        m_currentSidePage->hide();
    }
    // Panel, live page and load meter are made together, so this one test covers them all and the
    // connections are made only once.
    if (!m_sideOption) {
        m_sideOption = new CRTMonitorOption(this);
        m_displayPage = new CDisplayWidget(this);
        // From here on RtMonitorOption() finds the panel; until then the dispatch handlers for the
        // panel drop their records.
        SetRtMonitorOption(m_sideOption);
        connect(m_sideOption, &CRTMonitorOption::sig_ShowAlarmPaneGrid, this, &CMainWidget::slot_ShowAlarmpaneGrid,
                Qt::UniqueConnection);
        ConnectLivePage();
        m_loadmeter = new Loadmeter(this);
        m_loadmeter->setGeometry(800, 665, 180, 25);
        m_loadmeter->show();
    }
    m_optionLayout->addWidget(m_sideOption);
    m_sideOption->show();
    m_currentSidePage = m_sideOption;
    ShowCentrePage(m_displayPage, true);
    SelectTab(m_tabMonitor);
}

// Needs m_displayPage, and must run once per live page: a second run would deliver these signals
// twice.
void CMainWidget::ConnectLivePage()
{
    // The device layer's relays reach the live page queued, on the GUI thread.
    CDisplayWidget *live = m_displayPage;
    connect(this, &CMainWidget::sig_resetWnd, live, &CDisplayWidget::slot_resetWnd);
    connect(this, &CMainWidget::sig_SetWndMessage, live, &CDisplayWidget::slot_SetMessage);
    connect(this, &CMainWidget::sig_SetWndTitle, live, &CDisplayWidget::slot_SetWindTitle);
    connect(this, &CMainWidget::sig_SetWndBtnState, live, &CDisplayWidget::slot_SetWndBtnState);
    connect(this, &CMainWidget::sig_setActiceWnd, live, &CDisplayWidget::slot_setActiveWnd);
    connect(this, &CMainWidget::sig_RefreshWndBtnStatus, live,
            QOverload<int, int>::of(&CDisplayWidget::refreshWndStatus));
    connect(this, &CMainWidget::sig_startReconnectTimer, live, &CDisplayWidget::slot_startReconnectTimer);
    connect(live, &CDisplayWidget::sig_PaneClosedByUser, this, &CMainWidget::ForgetRestoredPane);
    // One signal drives both sides of an exchange. Slots run in the order they were connected, so
    // the live page comes before the window's own record of restored panes.
    connect(this, &CMainWidget::sig_PanesExchanged, live, &CDisplayWidget::slot_PanesExchanged);
    connect(this, &CMainWidget::sig_PanesExchanged, this, &CMainWidget::ExchangeRestoredPanes);
}

// Playback has its own window, so neither the centre page nor the current tab changes.
void CMainWidget::intPlayback(bool)
{
    if (!m_hasUserFolder)
        return;
    if (!m_playbackDlg)
        m_playbackDlg = new CPlayBackDlg(this);
    slot_ShowPlaybackDlg();
}

void CMainWidget::slot_ShowPlaybackDlg()
{
    if (!m_playbackDlg)
        return;
    m_playbackDlg->ShowAtGeometry(geometry(), m_isFullScreen);
    m_playbackDlg->SetMaxBtnChecked(m_maxBtn->isChecked());
    // A restore there goes back to where this window was before it was maximised.
    if (m_maxBtn->isChecked() && m_normalGeometry.isValid())
        m_playbackDlg->SetNormalRect(m_normalGeometry);
}

// Returns when both buttons already agree, which keeps the two windows from answering each other
// endlessly. In full screen the state isn't taken over.
void CMainWidget::FollowPlaybackMaximise()
{
    // The other half of the mirror: the maximise state the operator chose in the playback window.
    if (!m_playbackDlg || m_isFullScreen || m_playbackDlg->IsMaxBtnChecked() == m_maxBtn->isChecked())
        return;
    const bool maximised = m_playbackDlg->IsMaxBtnChecked();
    // setChecked from code doesn't emit clicked, so the click handler is called by hand below to
    // carry out the change.
    m_maxBtn->setChecked(maximised);
    m_maxBtn->setState(maximised ? CPictureButton::CheckNormal : CPictureButton::Normal);
    on_maxBtn_clicked(maximised);
}

void CMainWidget::intPagePersManage(bool)
{
    if (!m_hasUserFolder)
        return;
    m_optionWidget->hide();
    if (!m_userPage) {
        m_userPage = new CPersonnelManagePage(this);
        // Tried only when the page is first made, so the notice window has to exist by then for
        // the link to be set up.
        if (m_alarmNotice)
            connect(m_userPage, &CPersonnelManagePage::sig_RefillUserFilter, m_alarmNotice,
                    &CAlarmNoticeWidget::FillUserFilter);
    }
    ShowCentrePage(m_userPage, false);
    SelectTab(m_tabPersonnel);
}

// The callbacks hold this window's pointer and must not outlive it. addGroup passes on the
// caller's own entry, because AddGroup reads its ID after the store has added it; the device
// callbacks work on copies.
CDeviceRelays CMainWidget::DeviceRelays()
{
    CDeviceRelays relays;
    relays.addDevice = [this](const DEVICE_INFO &d) { return AddDevice(d); };
    relays.updateDevice = [this](const DEVICE_INFO &d) { return UpdateDevice(d); };
    relays.deleteDevice = [this](const DEVICE_INFO &d) { DeleteDevice(d); };
    relays.addGroup = [this](GroupEntry *g) { return AddGroup(g); };
    relays.deleteGroup = [this](const GroupEntry &g) { return DeleteGroup(g); };
    relays.showTipMessage = &CMainWidget::ShowTipMessage;
    return relays;
}

void CMainWidget::intPageDevManage(bool)
{
    if (!m_hasUserFolder)
        return;
    m_optionWidget->hide();
    if (!m_devicePage) {
        m_devicePage = new CDeviceManagePage(this);
        // Set before the page is first shown, so its edits have somewhere to go from the start.
        m_devicePage->SetRelays(DeviceRelays());
    }
    ShowCentrePage(m_devicePage, false);
    SelectTab(m_tabDevManage);
}

void CMainWidget::intPageBusManage(bool)
{
    if (!m_hasUserFolder)
        return;
    m_optionWidget->hide();
    if (!m_busPage) {
        m_busPage = new CBusManagePage(this);
        // Connected before the emit below, so that the first visit reaches the page too. The
        // signal goes out on every visit, the connection is made once.
        connect(this, &CMainWidget::sig_ShowbusPage, m_busPage, &CBusManagePage::slot_showBusImage);
    }
    ShowCentrePage(m_busPage, false);
    emit sig_ShowbusPage();
    SelectTab(m_tabBusiness);
}

void CMainWidget::intPageSysManage(bool)
{
    if (!m_hasUserFolder)
        return;
    m_optionWidget->hide();
    if (!m_systemPage)
        m_systemPage = new CSystemManagePage(this);
    ShowCentrePage(m_systemPage, false);
    SelectTab(m_tabSystem);
}

// Has no tab of its own, so the previous tab stays marked. The page is kept between calls and is
// given the device anew each time, before ShowAt.
void CMainWidget::intPageRemoteCfg(ulong deviceId)
{
    if (!m_hasUserFolder)
        return;
    m_optionWidget->hide();
    if (!m_remoteCfg)
        m_remoteCfg = new CSubRemoteCfg(this);
    ShowCentrePage(m_remoteCfg, false);
    m_remoteCfg->SetDevice(long(deviceId));
    m_remoteCfg->ShowAt(true);
}

void CMainWidget::intPageRemoteCfg()
{
    intPageRemoteCfg(0);
}

void CMainWidget::slot_ShowRemoteConfigure(DEVICE_INFO *device)
{
    if (device)
        intPageRemoteCfg(ulong(device->ID));
}

void CMainWidget::slot_ChangePage(int page)
{
    switch (page) {
    case PageMonitor: intPageMonitor(true); break;
    case PagePlayback: intPlayback(true); break;
    case PageUsers: intPagePersManage(true); break;
    case PageDevices: intPageDevManage(true); break;
    case PageBusiness: intPageBusManage(true); break;
    case PageSystem: intPageSysManage(true); break;
    default: break;
    }
    // Runs for an unknown page number too, and when the page method returned early: the top bar is
    // back in any case.
    m_topWiget->show();
}
