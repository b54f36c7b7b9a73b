/*
 * Builds the page of tool buttons, enables them by the user's rights and keeps the backup switch
 * in step with the program's state. A click on the switch only asks the main window to start,
 * pause or resume; what the switch shows is set by slot_ChangeBackUpBtn from the shared backup
 * state. That slot runs on the main window's status signal, on a change of the active pane and
 * when a click can't be acted on. The e-map viewer is made at the first click and kept by the main
 * window for later ones.
 */
#include "toolsmorewidget.h"

#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "emap/emapdlg.h"
#include "mainwindow/mainwidget.h"
#include "widgets/picturebutton.h"

#include <QGridLayout>
#include <QLabel>
#include <QToolButton>

namespace {

// Backup program states kept by the application context.
enum { BackupIdle = 0, BackupStarting = 1, BackupRunning = 2, BackupPaused = 3 };

const char *const GradientButtonStyle =
    "QToolButton{border:1px solid #cccccc;\nborder-radius:3px;\n"
    "background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,\n"
    "stop:0 rgba(250, 250, 250, 255), stop:1 rgba(197, 197, 197, 255));}\n\n"
    "QToolButton:pressed{\nborder-style:inset;\n"
    "background:qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1,\n"
    "stop:0 rgba(50, 150, 190, 255), stop:1 rgba(40, 90, 150, 255));}";

QToolButton *NewFormButton(QWidget *parent, const QString &name, const QString &icon)
{
    QToolButton *button = new QToolButton(parent);
    button->setObjectName(name);
    // Equal minimum and maximum sizes fix the button at 31 by 20, whatever room the grid offers.
    button->setMinimumSize(31, 20);
    button->setMaximumSize(31, 20);
    button->setStyleSheet(QLatin1String(GradientButtonStyle));
    button->setIcon(QIcon(CAppContext::GetInstance()->IconFile(icon)));
    return button;
}

QLabel *NewFormLabel(QWidget *parent, const QString &name, const QString &key)
{
    QLabel *label = new QLabel(CInitLanguage::Translate(key), parent);
    label->setObjectName(name);
    return label;
}

} // namespace

CToolsMoreWidget::CToolsMoreWidget(QWidget *parent)
    : QWidget(parent)
{
    BuildUi();
    CAppContext *ctx = CAppContext::GetInstance();
    if (ctx->GetOemType() == 2)
        setStyleSheet(QStringLiteral("color:rgb(255,255,255);"));
    const QMargins side = ctx->m_mainSideContentMargin;
    // The same width as the side panel's sections; a result of 0 or less leaves the page free to
    // size itself.
    const int width = ctx->m_mainSideWidth - side.left() - side.right();
    if (width > 0)
        setFixedWidth(width);

    CDataManager *dm = CDataManager::GetInstance();
    // The rights are read once, here; a later change of rights doesn't reach a page that already
    // exists.
    m_btnEmap->setEnabled(dm->HasRight(RightEmap));
    m_btnAlarm->setEnabled(dm->HasRight(RightAlarmLink));
    m_btnStoragePlan->setButtonEnabled(dm->HasRight(RightBackup));
    // Hidden widgets take no room in the grid, so the fourth row closes up.
    m_lbSVAC->hide();
    m_btnShowType->hide();

    connect(m_btnEmap, &QToolButton::clicked, this, &CToolsMoreWidget::slot_ShowEmap);
    connect(m_btnAlarm, &QToolButton::clicked, this, &CToolsMoreWidget::slot_ShowAlarmPaneGrid);
    // The signal is clicked, not toggled: setChecked in slot_ChangeBackUpBtn doesn't emit it, so
    // refreshing the switch can't start or pause a backup.
    connect(m_btnStoragePlan, &QToolButton::clicked, this, &CToolsMoreWidget::slot_ChangeStoragePlan);
    // The main window has to exist before this page is built. Without it, the switch is refreshed
    // only by pane changes and clicks.
    if (g_MainWidget)
        connect(g_MainWidget, &CMainWidget::sig_BackStatusChange, this, &CToolsMoreWidget::slot_ChangeBackUpBtn);
}

void CToolsMoreWidget::BuildUi()
{
    setObjectName(QStringLiteral("CToolsMoreWidget"));
    resize(241, 130);
    setMinimumHeight(115);
    m_layoutWidget = new QWidget(this);
    m_layoutWidget->setObjectName(QStringLiteral("layoutWidget"));
    // The grid sits in a holder with a fixed place and size, so it doesn't stretch with the page.
    // A new visible row has to fit into its 99 pixels.
    m_layoutWidget->setGeometry(30, 20, 171, 99);
    m_gridLayout = new QGridLayout(m_layoutWidget);
    m_gridLayout->setObjectName(QStringLiteral("gridLayout"));
    m_gridLayout->setContentsMargins(0, 0, 6, 0);

    m_lbEMap = NewFormLabel(m_layoutWidget, QStringLiteral("m_lbEMap"), QStringLiteral("Tools.E-Map"));
    m_btnEmap = NewFormButton(m_layoutWidget, QStringLiteral("m_btnEmap"), QStringLiteral("map"));
    m_lbAlarmLink = NewFormLabel(m_layoutWidget, QStringLiteral("m_lbAlarmLink"), QStringLiteral("Tools.AlarmLink:"));
    m_btnAlarm = NewFormButton(m_layoutWidget, QStringLiteral("m_btnAlarm"), QStringLiteral("alarm"));
    m_lbRdPlan = NewFormLabel(m_layoutWidget, QStringLiteral("m_lbRdPlan"), QStringLiteral("Tools.TimeRecord"));

    m_btnStoragePlan = new CPictureButton(m_layoutWidget);
    m_btnStoragePlan->setObjectName(QStringLiteral("m_btnStoragePlan"));
    m_btnStoragePlan->setMinimumSize(31, 17);
    m_btnStoragePlan->setMaximumSize(31, 17);
    // Without this the switch could not hold a checked state, and the "on" picture of the style
    // sheet would not appear.
    m_btnStoragePlan->setCheckable(true);
    // The run folder spells its skin folder "Resources".
    m_btnStoragePlan->setStyleSheet(QStringLiteral(
        "QToolButton{border:0px;border-radius:5px;background-image:url(../Resources/buttons/off.png);}"
        "QToolButton:checked{background-image:url(../Resources/buttons/on.png);}"));
    CAppContext::GetInstance()->StyleButton(m_btnStoragePlan, QStringLiteral("MainWig_onOFF_Chk"));

    m_lbSVAC = NewFormLabel(m_layoutWidget, QStringLiteral("m_lbSVAC"), QStringLiteral("Tools.ShowType"));
    m_btnShowType = new QToolButton(m_layoutWidget);
    m_btnShowType->setObjectName(QStringLiteral("m_btnShowType"));
    m_btnShowType->setMinimumSize(31, 20);

    m_gridLayout->addWidget(m_lbEMap, 0, 0);
    m_gridLayout->addWidget(m_btnEmap, 0, 1);
    m_gridLayout->addWidget(m_lbAlarmLink, 1, 0);
    m_gridLayout->addWidget(m_btnAlarm, 1, 1);
    m_gridLayout->addWidget(m_lbRdPlan, 2, 0);
    m_gridLayout->addWidget(m_btnStoragePlan, 2, 1);
    m_gridLayout->addWidget(m_lbSVAC, 3, 0);
    m_gridLayout->addWidget(m_btnShowType, 3, 1);
}

void CToolsMoreWidget::OnActiveWndChanged(int)
{
    // The pane number doesn't matter, as the backup state belongs to the whole program; the call
    // is just a chance to refresh the switch.
    slot_ChangeBackUpBtn();
}

void CToolsMoreWidget::slot_ShowEmap()
{
    CEMapDlg *viewer = CMainWidget::EmapDlg();
    // A viewer is made only when none is registered and there is a main window to own it.
    // Registering it at once makes the next click find it instead of building a second.
    if (!viewer && g_MainWidget) {
        viewer = new CEMapDlg(g_MainWidget);
        CMainWidget::SetEmapDlg(viewer);
    }
    if (!viewer)
        return;
    // Done at each click, so the viewer follows a main window that was resized in between.
    if (g_MainWidget)
        viewer->resize(g_MainWidget->size());
    viewer->show();
}

void CToolsMoreWidget::slot_ShowAlarmPaneGrid()
{
    emit sig_showAlarmPaneGrid();
}

void CToolsMoreWidget::slot_ChangeStoragePlan(bool)
{
    // The click has toggled the switch already; the state the program reports back decides what it shows.
    if (!g_MainWidget) {
        // Nobody can carry out the request, so the click's toggle is undone by reading the state
        // again.
        slot_ChangeBackUpBtn();
        return;
    }
    // The state is loaded once and picks the action; the checked argument is ignored, since it
    // tells only how the click left the switch. In state 2 a click pauses, in state 3 it resumes.
    switch (CAppContext::GetInstance()->m_runState.backupState.load()) {
    case BackupIdle:
        g_MainWidget->LaunchBackup(true);
        break;
    case BackupRunning:
        g_MainWidget->PauseBackup();
        break;
    // A program that is still starting gets the resume call and not a second launch.
    case BackupStarting:
    case BackupPaused:
        g_MainWidget->ResumeBackup();
        break;
    default:
        // A state outside the four known ones starts nothing and only puts the switch back.
        slot_ChangeBackUpBtn();
        break;
    }
}

void CToolsMoreWidget::slot_ChangeBackUpBtn()
{
    // Only state 2 shows as on; starting (1) and paused (3) look the same as idle (0).
    m_btnStoragePlan->setChecked(CAppContext::GetInstance()->m_runState.backupState.load() == BackupRunning);
}
