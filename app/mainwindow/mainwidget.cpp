#include "mainwidget.h"
#include "alarmhandle.h"

#include "appcontext.h"
#include "commandpost.h"
#include "hub/controllers/configurehandle.h"
#include "datamanager.h"
#include "debugout.h"
#include "initlanguage.h"
#include "mydevicefiltermodel.h"
#include "mydevicelistmodel.h"
#include "recordindexdb.h"
#include "sdkmanager.h"
#include "tipsdlg.h"

#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstring>

CMainWidget *g_MainWidget = nullptr;

CMainWidget::CMainWidget(CLanguageManage *language)
    : CTranslationBase(language)
{
    g_MainWidget = this;
    setObjectName(QStringLiteral("CMainWidget"));
    createDeviceTree();
    setupUi();
    retranslateUi();
    loadSdks();
    startCommandPath();
}

void CMainWidget::createDeviceTree()
{
    // The shared device list follows the device and group changes this
    // window announces; page trees made later connect to the same signals.
    CMyDeviceListModel *model = CMyDeviceListModel::GetInstance();
    connect(this, &CMainWidget::sig_AddDevice, model, &CMyDeviceListModel::slot_AddDevice);
    connect(this, &CMainWidget::sig_DelDevice, model, &CMyDeviceListModel::slot_DelDevice);
    connect(this, &CMainWidget::sig_UpdateDevice, model, &CMyDeviceListModel::slot_UpDateDevice);
    connect(this, &CMainWidget::sig_DelGroupOrg, model, &CMyDeviceListModel::slot_DelGroup);
    connect(this, &CMainWidget::sig_EditGroupOrg, model, &CMyDeviceListModel::slot_UpDateGroup);
    CDeviceTreeModel::SetDeviceSignalSource(this);
    CRecordIndexDB::GetInstance();
}

void CMainWidget::startCommandPath()
{
    // Answers are handed on by the pages' controllers as they land; until
    // then the loop only takes them back from the pending table.
    m_resultLoop = new CResultLoop([](const MdlMessage *request, const MdlMessage &record) {
        const MdlReceiver receiver = MdlReceiverFor(record.kind, record.code);
        if (receiver == MDL_TO_ALARM_HANDLE) {
            CAlarmHandle::GetInstance()->PushMessage(&record);
            return;
        }
        if (receiver == MDL_TO_CONFIGURE_HANDLE && request) {
            CConfigureHandle::GetInstance()->OnResponse(*request, record);
            return;
        }
        OutputDebugText(QStringLiteral("result code %1 kind %2 result %3")
                            .arg(record.code).arg(record.kind).arg(record.result));
    });
    // The hub (and the context, if nothing has made it yet) is built here on
    // the GUI thread before the loop's thread can reach either.
    CCommandPost::ConnectHub(this);
    m_resultLoop->Start();
}

void CMainWidget::loadSdks()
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
    sdk->LoadAll();
}

CMainWidget::~CMainWidget()
{
    CloseAllWork();
    if (g_MainWidget == this)
        g_MainWidget = nullptr;
}

void CMainWidget::setupUi()
{
    setWindowFlags(Qt::Window);
    resize(1280, 800);
    QVBoxLayout *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    QFrame *header = new QFrame(this);
    header->setObjectName(QStringLiteral("m_titleWidget"));
    header->setFixedHeight(48);
    QHBoxLayout *headerRow = new QHBoxLayout(header);
    m_lbTitle = new QLabel(header);
    m_lbTitle->setObjectName(QStringLiteral("m_lbTitle"));
    m_lbUser = new QLabel(header);
    m_lbUser->setObjectName(QStringLiteral("m_lbUser"));
    QPushButton *logout = new QPushButton(header);
    logout->setObjectName(QStringLiteral("m_logoutBtn"));
    logout->setText(CInitLanguage::Translate(QStringLiteral("Tab.Logout")));
    QPushButton *close = new QPushButton(header);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setText(CInitLanguage::Translate(QStringLiteral("Tab.Exit")));
    headerRow->addWidget(m_lbTitle);
    headerRow->addStretch();
    headerRow->addWidget(m_lbUser);
    headerRow->addWidget(logout);
    headerRow->addWidget(close);
    connect(logout, &QPushButton::clicked, this, [this] { on_closeBtn_clicked(true, true); });
    connect(close, &QPushButton::clicked, this, [this] { on_closeBtn_clicked(false, true); });
    layout->addWidget(header);

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("m_tabWidget"));
    layout->addWidget(m_tabs, 1);

    // The live view until its page lands: device tree beside a 2 x 2 pane grid.
    QSplitter *live = new QSplitter(m_tabs);
    QTreeWidget *tree = new QTreeWidget(live);
    tree->setObjectName(QStringLiteral("m_deviceTree"));
    tree->setHeaderHidden(true);
    new QTreeWidgetItem(tree, QStringList(CInitLanguage::Translate(QStringLiteral("Dev.Root Area"))));
    QWidget *panes = new QWidget(live);
    QGridLayout *grid = new QGridLayout(panes);
    grid->setSpacing(2);
    for (int i = 0; i < 4; ++i) {
        QLabel *pane = new QLabel(QString::number(i + 1), panes);
        pane->setObjectName(QStringLiteral("m_pane%1").arg(i));
        pane->setAlignment(Qt::AlignCenter);
        pane->setStyleSheet(QStringLiteral("background:#101418;color:#5a6470;border:1px solid #2b3440;"));
        grid->addWidget(pane, i / 2, i % 2);
    }
    live->addWidget(tree);
    live->addWidget(panes);
    live->setStretchFactor(1, 1);
    live->setSizes(QList<int>() << 240 << 1040);
    m_tabs->addTab(live, QString());
}

void CMainWidget::retranslateUi()
{
    m_lbTitle->setText(QCoreApplication::applicationName());
    setWindowTitle(QCoreApplication::applicationName());
    m_tabs->setTabText(0, CInitLanguage::Translate(QStringLiteral("Tab.Live View")));
}

void CMainWidget::translation(LanguageType)
{
    retranslateUi();
}

void CMainWidget::RestorePreview()
{
}

void CMainWidget::CloseAllWork()
{
    if (m_released)
        return;
    m_released = true;
    CAlarmHandle::ReleaseInstance();
    // The hub and its modules stop before the loop that takes their answers;
    // the data manager goes last, everything above may still read it.
    CAppContext::GetInstance()->ReleaseLogicMdl();
    if (m_resultLoop) {
        m_resultLoop->Stop();
        delete m_resultLoop;
        m_resultLoop = nullptr;
    }
    CConfigureHandle::ReleaseInstance();
    CAppContext::ReleaseInstance();
    CDeviceTreeModel::SetDeviceSignalSource(nullptr);
    CMyDeviceFilterModel::ReleaseInstance();
    CMyDeviceListModel::ReleaseInstance();
    // Waits for a recycling of the recording drive that is still running.
    CRecordIndexDB::ReleaseInstance();
    // Device and group changes still waiting for the save thread's tick.
    CDataManager::GetInstance()->SaveDeviceData();
    CDataManager::ReleaseInstance();
}

void CMainWidget::on_closeBtn_clicked(bool logout, bool ask)
{
    if (ask) {
        TipsDlg tip(this);
        if (tip.ShowTip(CInitLanguage::Translate(QStringLiteral("Tip.Are you sure to Shutdown?")),
                        CInitLanguage::Translate(QStringLiteral("System.Prompt")), false, 0) != 1)
            return;
    }
    if (m_closed)
        return;
    m_closed = true;
    CloseAllWork();
    hide();
    if (logout)
        QApplication::exit(LogoutExitCode);
    else
        QApplication::exit(0);
}
