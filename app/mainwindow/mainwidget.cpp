// The main window's construction, skin, timer and shut-down.
#include "mainwidget.h"

#include "alarmhandle.h"
#include "alarmnoticebar.h"
#include "alarmnoticewidget.h"
#include "alarmvideodlg.h"
#include "appcontext.h"
#include "audiocollection.h"
#include "busmanagepage.h"
#include "commandpost.h"
#include "datamanager.h"
#include "debugout.h"
#include "decodemanager.h"
#include "emapdlg.h"
#include "hub/controllers/configurehandle.h"
#include "hub/controllers/devicehandle.h"
#include "hub/controllers/playbackhandle.h"
#include "inifile.h"
#include "initlanguage.h"
#include "live/displaywidget.h"
#include "loadmeter.h"
#include "logicmdl.h"
#include "mydevicefiltermodel.h"
#include "mydevicelistmodel.h"
#include "newplayer.h"
#include "personnelmanagepage.h"
#include "picturebutton.h"
#include "playbackdlg.h"
#include "recordindexdb.h"
#include "sdkmanager.h"
#include "sessionsave.h"
#include "startstep.h"
#include "systemmanagepage.h"
#include "terminationsignals.h"
#include "tipsdlg.h"
#include "topmovewiget.h"
#include "userdevicemodel.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopWidget>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPixmap>
#include <QScreen>
#include <QTimerEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstring>

CMainWidget *g_MainWidget = nullptr;

CMainWidget::CMainWidget(CLanguageManage *language)
    : CTranslationBase(language)
{
    g_MainWidget = this;
    BeginSessionNotices();
    BuildUi();
    InitUi();
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint);

    // Centred on the default screen's free area, never above or left of it.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        const int x = qMax(area.left(), area.left() + (area.width() - width()) / 2);
        const int y = qMax(area.top(), area.top() + (area.height() - height()) / 2);
        move(x, y);
    }
    m_topWidget->installEventFilter(this);
    m_textLogo->installEventFilter(this);
    m_statusBar->installEventFilter(this);

    StartResultThread();
    InitMediaAndHub();
    LoginAllDevices();
    m_secondTimer = startTimer(1000);
    // A start a termination signal cut short builds no device models only for its close to free them.
    if (!CTerminationSignals::Requested())
        ConnectModels();
    FollowOtherProgramsChanges();
    m_isFullScreen = false;
    ConnectBackupClient();
    // A start a termination signal ended starts no backup program only for the close to end it again.
    if (!CTerminationSignals::Requested())
        LaunchBackup(CDataManager::GetInstance()->m_settings.startRecordPlan);
    // Nor does it open the recordings' index only for the close to shut it.
    if (!CTerminationSignals::Requested())
        CRecordIndexDB::GetInstance();
    WriteLoginLine();
}

CMainWidget::~CMainWidget()
{
    // Ends at once when no local recording is left.
    if (!m_released)
        RunShutdownThread();
    CloseAllWork();
    if (g_MainWidget == this)
        g_MainWidget = nullptr;
}

void CMainWidget::InitUi()
{
    InitMembers();
    translation();
    ApplySkin();

    const QString program = CAppContext::ProgramFolder();
    const QString logo = program + QStringLiteral("/../Resources/NVRLogoText.png");
    const QPixmap picture(logo);
    m_textLogo->setFixedSize(picture.width(), picture.height());
    m_topWidget->setFixedHeight(picture.height());
    m_textLogo->setStyleSheet(QStringLiteral("QWidget{background-image:url(%1);}").arg(logo));

    if (!QFileInfo(program + QStringLiteral("/../User")).isDir()) {
        TipsDlg tip(nullptr);
        tip.ShowTip(CInitLanguage::Translate(QStringLiteral("Tip.Can't find the user!")),
                    CInitLanguage::Translate(QStringLiteral("System.Prompt")), true, 0);
        return;
    }
    // A start a termination signal ended builds no pages or windows only for its close to free them: the window is
    // closed unshown, as one without a user folder.
    if (CTerminationSignals::Requested())
        return;
    m_hasUserFolder = true;

    CIniFile config(program + QStringLiteral("/../User/Config.ini"));
    setWindowTitle(config.GetValue(QStringLiteral("Basic/Title")));
    CAppContext *ctx = CAppContext::GetInstance();
    setWindowIcon(QIcon(ctx->IconFile(QStringLiteral("IPC"), QStringLiteral("MainWnd"))));

    m_topWidget->setStyleSheet(QStringLiteral("QWidget#m_topWidget{ background-image:url(%1);}")
                                   .arg(ctx->IconFile(QStringLiteral("titleBack"), QStringLiteral("MainWnd"))));
    m_tabWidget->setStyleSheet(ctx->SkinValue(QStringLiteral("/MultiView/mainwidget_tabWidget")));
    m_topWiget->setStyleSheet(ctx->SkinValue(QStringLiteral("/MultiView/mainwidget_topWiget")));
    m_statusBar->setStyleSheet(ctx->SkinValue(QStringLiteral("/MultiView/mainwidget_statusBar")));
    m_optionWidget->setStyleSheet(
        QStringLiteral("QWidget#OptionWidget{%1}").arg(ctx->SkinValue(QStringLiteral("/MultiView/MAIN_CTGround"))));

    ctx->StyleButton(m_minBtn, QStringLiteral("MainWig_Min_Btn"));
    ctx->StyleButton(m_closeBtn, QStringLiteral("MainWig_Close_Btn"));
    ctx->StyleButton(m_maxBtn, QStringLiteral("MainWig_MaxNorm_Chk"));
    ctx->StyleButton(m_keyMenu, QStringLiteral("MainWig_MenuNorm_Chk"));
    m_sysButton->setFixedSize(ctx->m_sysButtonWidth, ctx->m_sysButtonHeight);
    for (CPictureButton *b : {m_minBtn, m_closeBtn, m_maxBtn})
        b->setFixedSize(ctx->m_sysSingleWidth, ctx->m_sysSingleHeight);
    m_sysbtnLayout->setSpacing(ctx->m_sysButtonSpace);

    m_currentTab = m_tabMonitor;
    QFont bold = m_tabMonitor->font();
    bold.setBold(true);
    m_tabMonitor->setFont(bold);
    intPageMonitor(true);
    // Nor the playback, alarm and map windows, when the signal came while the live page was built.
    if (CTerminationSignals::Requested())
        return;
    CreateWindows();

    connect(m_tabMonitor, &QToolButton::clicked, this, &CMainWidget::intPageMonitor);
    connect(m_tabPlayBack, &QToolButton::clicked, this, &CMainWidget::intPlayback);
    connect(m_tabPersonnel, &QToolButton::clicked, this, &CMainWidget::intPagePersManage);
    connect(m_tabDevManage, &QToolButton::clicked, this, &CMainWidget::intPageDevManage);
    connect(m_tabBusiness, &QToolButton::clicked, this, &CMainWidget::intPageBusManage);
    connect(m_tabSystem, &QToolButton::clicked, this, &CMainWidget::intPageSysManage);
    connect(this, &CMainWidget::sig_AddDevice, m_alarmNotice, &CAlarmNoticeWidget::slot_addDevice);
    connect(this, &CMainWidget::sig_DelDevice, m_alarmNotice, &CAlarmNoticeWidget::slot_delDevice);
    connect(this, &CMainWidget::sig_DelDevice, m_emapDlg, &CEMapDlg::slot_DelDevice);
    connect(this, &CMainWidget::sig_DelGroupOrg, m_emapDlg, &CEMapDlg::slot_DelGroupOrg);
    connect(this, &CMainWidget::sig_insertDeviceToPlaybackDlg, m_playbackDlg, &CPlayBackDlg::slot_InsertDev);
    connect(this, &CMainWidget::sig_delGroupDevFromPlaybackDlg, m_playbackDlg, &CPlayBackDlg::slot_DelGroupDev);
    connect(this, &CMainWidget::sig_PlaybackDecodeError, m_playbackDlg, &CPlayBackDlg::OnDecodePasswordError);
    // Back from the playback window the main window first takes the maximise state chosen there.
    connect(m_playbackDlg, &CPlayBackDlg::sig_changeMainPage, this, &CMainWidget::FollowPlaybackMaximise);
    connect(m_playbackDlg, &CPlayBackDlg::sig_changeMainPage, this, &CMainWidget::slot_ChangePage);
    connect(this, &CMainWidget::sig_showAlarmVideoDlg, this, &CMainWidget::slot_ShowAlarmpaneGrid);
    connect(this, &CMainWidget::sig_resetAlarmWnd, m_alarmVideoDlg, &CAlarmVideoDlg::slot_resetWnd);
    connect(this, &CMainWidget::sig_SetWndMessage, m_alarmVideoDlg, &CAlarmVideoDlg::slot_SetMessage);
    connect(this, &CMainWidget::sig_SetWndTitle, m_alarmVideoDlg, &CAlarmVideoDlg::slot_SetWindTitle);
    connect(this, &CMainWidget::sig_ShowEmap, this, &CMainWidget::slot_ShowEmap);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &CMainWidget::SavePreview);
    ApplyRights();
}

void CMainWidget::InitMembers()
{
    m_currentTab = m_tabMonitor;
    m_currentSidePage = nullptr;
    m_currentPage = nullptr;
    m_sideOption = nullptr;
    m_displayPage = nullptr;
    m_alarmVideoDlg = nullptr;
    m_devicePage = nullptr;
    m_remoteCfg = nullptr;
    m_userPage = nullptr;
    m_busPage = nullptr;
    m_systemPage = nullptr;
    m_playbackDlg = nullptr;
    m_alarmNotice = nullptr;
    m_emapDlg = nullptr;
    m_loadmeter = nullptr;
}

void CMainWidget::ApplySkin()
{
    CAppContext *ctx = CAppContext::GetInstance();
    m_centerWidget->setStyleSheet(
        QStringLiteral("QWidget#CenterWidget{%1}").arg(ctx->SkinValue(QStringLiteral("/MultiView/MAIN_CTGround"))));
    m_optionWidget->setFixedWidth(ctx->m_mainSideWidth);
    m_optionLayout->setContentsMargins(ctx->m_mainSideContentMargin);
    if (ctx->m_leftRight != 0) {
        m_horizontalLayout->removeWidget(m_optionWidget);
        m_horizontalLayout->removeWidget(m_centerWidget);
        m_horizontalLayout->addWidget(m_centerWidget, 1);
        m_horizontalLayout->addWidget(m_optionWidget);
        if (ctx->GetOemType() == 1) {
            m_tabLayout->removeWidget(m_btnFullScreen);
            m_tabLayout->insertWidget(6, m_btnFullScreen);
        }
    }
    m_horizontalLayout->setContentsMargins(ctx->m_marginLeft, ctx->m_marginTop, ctx->m_marginRight,
                                           ctx->m_marginBottom);
    m_horizontalLayout->setSpacing(ctx->m_space);
    if (ctx->m_leftRight == 0 && ctx->GetOemType() == 2)
        m_textLogo->setMinimumSize(465, 40);
    setStyleSheet(QStringLiteral("QFrame#CMainWidget{border: 1px solid %1}").arg(ctx->m_borderColorStyle));
}

void CMainWidget::ApplyRights()
{
    CDataManager *dm = CDataManager::GetInstance();
    if (dm->IsAdmin())
        return;
    m_tabPersonnel->setVisible(false);
    m_tabPlayBack->setVisible(dm->HasRight(RightPlayback));
    m_tabDevManage->setVisible(dm->HasRight(RightDeviceManage));
    m_tabBusiness->setVisible(dm->HasRight(RightMonitorPlan) || dm->HasRight(RightBackup) || dm->HasRight(RightAlarmLink)
                           || dm->HasRight(RightEmap));
}

void CMainWidget::CreateWindows()
{
    m_playbackDlg = new CPlayBackDlg(this);
    m_alarmVideoDlg = new CAlarmVideoDlg(this);
    SetAlarmVideoDlg(m_alarmVideoDlg);
    m_alarmNotice = new CAlarmNoticeWidget(this);
    m_alarmNotice->hide();
    m_emapDlg = new CEMapDlg(this);
    m_emapDlg->resize(size());
    m_emapDlg->hide();
    SetEmapDlg(m_emapDlg);
    m_alarmNoticeBar->StartSubtitles();
}

void CMainWidget::InitMediaAndHub()
{
    CSdkManager *sdk = CSdkManager::GetInstance();
    // The device pages list the makes of the adapters the list names.
    sdk->SetNetSdkInfoSink([](int fac, const char *info) {
        NetSdkInfo record;
        memset(&record, 0, sizeof record);
        record.byLoaded = 1;
        record.nFactory = fac;
        DEVICE_INFO::SetText(record.szInfo, sizeof record.szInfo, info);
        CDataManager::GetInstance()->AddNetSdkInfo(fac, record);
    });
    sdk->SetLoadErrorPrompt([this] {
        TipsDlg tip(this);
        tip.ShowTip(CSdkManager::LoadErrorText(), CSdkManager::LoadErrorTitle(), true, 0);
    });
    // A start a termination signal ended loads no adapters or play libraries only for the close to let them go.
    if (!CTerminationSignals::Requested()) {
        sdk->LoadAll();
        CDecodeManager::GetInstance()->CreateChannels(DecodeChannelCount);
    }
    // The hub (and the context, if nothing has made it yet) is built here on
    // the GUI thread before the loop's thread can reach either.
    CAppContext::GetInstance()->GetLogicMdl()->SetUiCallback(&CMainWidget::OnHubMessage, this);
}

void CMainWidget::LoginAllDevices()
{
    // Each known device is announced to the login module, which logs it in.
    // A termination signal ends the start: the devices not announced yet are not logged in only to be logged out.
    CDataManager *dm = CDataManager::GetInstance();
    CStartStep step("the device logins");
    for (DEVICE_INFO *d = dm->GetFirstDevice(); d; d = dm->GetNextDevice()) {
        const long id = d->ID;
        d->Release();
        if (!step.Next())
            break;
        CDeviceHandle::GetInstance()->AddDevice(id);
    }
}

void CMainWidget::ConnectModels()
{
    // Made here so that they belong to the GUI thread; each connects to the configuration controller's
    // channel-name signals as it is made.
    CDeviceTreeModel::SetConfigureSignalSource(CConfigureHandle::GetInstance());
    CMyDeviceListModel *model = CMyDeviceListModel::GetInstance();
    CUserDeviceModel *userModel = CUserDeviceModel::GetInstance();
    CAudioCollection::GetInstance();
    NewPlayer::GetInstance();
    for (CDeviceTreeModel *m : {static_cast<CDeviceTreeModel *>(model), static_cast<CDeviceTreeModel *>(userModel)}) {
        connect(this, &CMainWidget::sig_AddDevice, m, &CDeviceTreeModel::slot_AddDevice);
        connect(this, &CMainWidget::sig_DelDevice, m, &CDeviceTreeModel::slot_DelDevice);
        connect(this, &CMainWidget::sig_UpdateDevice, m, &CDeviceTreeModel::slot_UpDateDevice);
        connect(this, &CMainWidget::sig_DelGroupOrg, m, &CDeviceTreeModel::slot_DelGroup);
        connect(this, &CMainWidget::sig_EditGroupOrg, m, &CDeviceTreeModel::slot_UpDateGroup);
    }
    CDeviceTreeModel::SetDeviceSignalSource(this);
    connect(this, &CMainWidget::sig_SetAudioVoice, this, &CMainWidget::slot_setVoice);
    connect(this, &CMainWidget::sig_showTipMessage, this, &CMainWidget::slot_showTipMessage);
    connect(m_keyMenu, &CPictureButton::clicked, this, &CMainWidget::slot_KeyBtnClick);
    if (m_alarmNotice) {
        connect(this, &CMainWidget::sig_UpdateDevice, m_alarmNotice, &CAlarmNoticeWidget::slot_UpDateDevice);
        connect(this, &CMainWidget::sig_UpdateDevice, m_playbackDlg, &CPlayBackDlg::slot_UpDateDevice);
        connect(this, &CMainWidget::sig_InsertAlarmInfo, m_alarmNotice, &CAlarmNoticeWidget::slot_InsertOneAlarmToTalbe);
    }
    connect(this, &CMainWidget::sig_InsertAlarmInfo, m_alarmNoticeBar, &CAlarmNoticeBar::slot_InsertOneAlarmToTalbe);
    // Taken on the thread that tells the line; shown on this one a few at a time.
    connect(this, &CMainWidget::sig_InsertOperateInfo, this, &CMainWidget::QueueOperateLine, Qt::DirectConnection);
    connect(m_alarmNoticeBar, &CAlarmNoticeBar::sig_mousePress, this, &CMainWidget::slot_ShowAllInfoDlg);
}

void CMainWidget::WriteLoginLine()
{
    MdlMessage line = MdlZeroed();
    line.param[MDL_PARAM_VALUE] = 10;
    line.param[OperateSuccessWord] = 1; // a login is no fault: not shown red
    line.param[7] = qint32(QDateTime::currentSecsSinceEpoch());
    const QString text = QStringLiteral("[") + CDataManager::GetInstance()->GetCurrentUserName() + QStringLiteral("]")
        + CInitLanguage::Translate(QStringLiteral("Tip.Login System"));
    MdlSetText(line.text1, text.toUtf8());
    InsertOperateInfo(line);
}
