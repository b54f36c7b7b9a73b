// How the main window answers the operator: full screen with the auto-hiding
// top bar and side area, its own maximise, the corner widgets, the close,
// the account menu and the about box.
#include "mainwidget.h"

#include "appcontext.h"
#include "changepw.h"
#include "datamanager.h"
#include "fileversion.h"
#include "initlanguage.h"
#include "live/displaywidget.h"
#include "loadmeter.h"
#include "lockdlg.h"
#include "picturebutton.h"
#include "settings.h"
#include "tipsdlg.h"
#include "topmovewiget.h"
#include "versiondlg.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QToolButton>

namespace {
// The band along an edge of the full-screen window that brings back the hidden bar.
const int kEdgeBand = 3;
// The logo's part, from its left edge, that opens the about box.
const int kAboutArea = 200;
}

void CMainWidget::on_m_btnFullScreen_clicked(bool checked)
{
    SetFullScreen(checked);
}

void CMainWidget::SetFullScreen(bool on)
{
    setMouseTracking(on);
    m_btnFullScreen->setChecked(on);
    m_topWiget->setVisible(!on);
    m_maxBtn->setButtonEnabled(!on);
    if (on) {
        m_topWiget->installEventFilter(this);
        m_optionWidget->installEventFilter(this);
        // The panes and pages under the pointer take its moves (and most do not track it), so the edges are
        // watched on every move the application delivers, not only on the window's own.
        qApp->installEventFilter(this);
        showFullScreen();
        m_isFullScreen = true;
        m_btnFullScreen->setText(CInitLanguage::Translate(QStringLiteral("Tab.ExitFullScreen")));
        m_optionWidget->hide();
    } else {
        m_topWiget->removeEventFilter(this);
        m_optionWidget->removeEventFilter(this);
        qApp->removeEventFilter(this);
        showNormal();
        m_isFullScreen = false;
        m_btnFullScreen->setText(CInitLanguage::Translate(QStringLiteral("Tab.FullScreen")));
        if (m_displayPage && m_currentPage == m_displayPage)
            m_optionWidget->show();
    }
}

void CMainWidget::mouseMoveEvent(QMouseEvent *event)
{
    if (m_isFullScreen)
        TrackEdgeBars(event->globalPos());
    CTranslationBase::mouseMoveEvent(event);
}

void CMainWidget::TrackEdgeBars(const QPoint &global)
{
    // A bar is shown at its edge and hidden once the pointer is off it. Its Leave alone does not do: a bar shown
    // under a pointer that has not moved since is not known to be under it, so no Leave comes when it moves away.
    auto hideWhenOff = [&global](QWidget *bar) {
        if (bar->isVisible() && !bar->rect().contains(bar->mapFromGlobal(global)))
            bar->hide();
    };
    const QPoint at = mapFromGlobal(global);
    if (at.y() < kEdgeBand)
        m_topWiget->show();
    else
        hideWhenOff(m_topWiget);
    const bool sideOnLeft = CAppContext::GetInstance()->m_leftRight == 0;
    if (sideOnLeft ? at.x() < kEdgeBand : at.x() > width() - kEdgeBand)
        m_optionWidget->show();
    else
        hideWhenOff(m_optionWidget);
}

bool CMainWidget::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseMove:
        // Moves over this window's children, seen through the application-wide filter of full screen; the
        // window's own moves reach mouseMoveEvent.
        if (m_isFullScreen && watched != this && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == this)
            TrackEdgeBars(static_cast<QMouseEvent *>(event)->globalPos());
        break;
    case QEvent::Leave:
        // Installed on these two only while in full screen.
        if (m_isFullScreen && watched == m_topWiget)
            m_topWiget->hide();
        else if (m_isFullScreen && watched == m_optionWidget)
            m_optionWidget->hide();
        break;
    case QEvent::Resize:
    case QEvent::Move:
        if (watched == m_topWidget && event->type() == QEvent::Resize)
            m_sysButton->move(m_topWidget->width() - m_sysButton->width() - 1, 0);
        else if (watched == m_statusBar)
            PlaceCornerWidgets();
        break;
    case QEvent::MouseButtonPress:
        if (watched == m_textLogo && CAppContext::GetInstance()->GetOemType() == 0
            && static_cast<QMouseEvent *>(event)->pos().x() < kAboutArea)
            ShowAbout();
        break;
    default:
        break;
    }
    return CTranslationBase::eventFilter(watched, event);
}

void CMainWidget::PlaceCornerWidgets()
{
    if (m_loadmeter)
        m_loadmeter->move(width() - m_loadmeter->width(), height() - m_loadmeter->height());
}

void CMainWidget::on_Minibtn_clicked()
{
    showMinimized();
}

void CMainWidget::on_maxBtn_clicked(bool checked)
{
    if (checked) {
        // While minimised or maximised by the system the normal geometry is the one to come back to.
        m_normalGeometry = (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) ? normalGeometry()
                                                                                         : geometry();
        if (QScreen *screen = QGuiApplication::primaryScreen())
            setGeometry(screen->availableGeometry());
    } else if (m_normalGeometry.isValid()) {
        setGeometry(m_normalGeometry);
    }
}

void CMainWidget::OnSystemMaximize()
{
    const QRect normal = (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) ? normalGeometry()
                                                                                     : geometry();
    const bool checked = !m_maxBtn->isChecked();
    m_maxBtn->setChecked(checked);
    // The system's own maximised state is never kept: the own maximise stands for it.
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) {
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
        show();
    }
    on_maxBtn_clicked(checked);
    if (checked && normal.isValid())
        m_normalGeometry = normal;
}

void CMainWidget::changeEvent(QEvent *event)
{
    // Qt has no maximise command of its own to take over; the window system's maximise arrives as this
    // state change. Handled after the change has finished, not inside it.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized) && !m_isFullScreen)
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (windowState() & Qt::WindowMaximized)
                    OnSystemMaximize();
            },
            Qt::QueuedConnection);
    CTranslationBase::changeEvent(event);
}

void CMainWidget::closeEvent(QCloseEvent *event)
{
    // The close that follows tells what becomes of a change the disk refuses.
    CDataManager::GetInstance()->SaveDeviceData(true);
    CTranslationBase::closeEvent(event);
    QApplication::closeAllWindows();
}

void CMainWidget::slot_KeyBtnClick()
{
    QMenu menu(this);
    menu.addAction(CInitLanguage::Translate(QStringLiteral("LoginOut")))->setData(int(ActionLogout));
    if (CDataManager::GetInstance()->IsAdmin())
        menu.addAction(CInitLanguage::Translate(QStringLiteral("ChangePassWord")))->setData(int(ActionChangePassword));
    menu.addAction(CInitLanguage::Translate(QStringLiteral("LockScreen")))->setData(int(ActionLockScreen));
    m_keyMenu->setMenu(&menu);
    connect(&menu, &QMenu::triggered, this, &CMainWidget::slot_ButtonClick);
    menu.exec(QCursor::pos());
    m_keyMenu->setMenu(nullptr);
}

void CMainWidget::slot_ButtonClick(QAction *action)
{
    if (!action)
        return;
    switch (action->data().toInt()) {
    case ActionLogout: {
        // Asked first: a log-out the operator cancels changes nothing.
        TipsDlg tip(this);
        if (tip.ShowTip(CInitLanguage::Translate(QStringLiteral("Tip.Are you sure to Logout?")),
                        CInitLanguage::Translate(QStringLiteral("System.Prompt")), false, 0)
            != 1)
            break;
        // From here the automatic log-in is over, whatever the disk does: the
        // copy the log-out starts is told in memory (EndsAutoLogin), every
        // later start by a mark beside the settings file until the file says
        // so, and the settings block keeps it pending for every later save
        // and the end's to write. The user hears of a file that still says
        // otherwise.
        CDataManager *dm = CDataManager::GetInstance();
        m_endsAutoLogin = true;
        dm->m_settings.autoLogin = false;
        dm->m_settings.autoLoginOffPending = true;
        // The mark goes beside the settings file, or, where that folder takes nothing, into the user's own folder
        // outside it. Where neither takes it, the user hears so: only the new copy's login box can still write it.
        const bool marked = MarkAutoLoginOff(GlobalConfigFolder(dm->ProgramFolder()));
        if (!dm->SaveConfig()) {
            TipsDlg failed(this);
            failed.ShowWholeText();
            failed.ShowTip(CInitLanguage::Translate(
                               marked ? QStringLiteral("Tip.Automatic log-in could not be switched off in the settings file.")
                                      : QStringLiteral("Tip.Automatic log-in could not be switched off in the settings file, nor noted anywhere.")),
                           CInitLanguage::Translate(QStringLiteral("System.Prompt")), true, 0);
        }
        on_closeBtn_clicked(true, false);
        break;
    }
    case ActionChangePassword: {
        ChangePW dialog(this);
        dialog.exec();
        break;
    }
    case ActionLockScreen: {
        LockDlg dialog(this);
        dialog.exec();
        break;
    }
    default:
        break;
    }
}

QString CMainWidget::FileVersionText(const QString &file, const QString &name)
{
    // The longest program path the version lookup is given.
    enum { MaxProgramPath = 520 };
    QString path = file;
    QString display = name;
    if (path.isEmpty()) {
        path = QCoreApplication::applicationFilePath();
        if (path.size() > MaxProgramPath)
            path.truncate(MaxProgramPath);
        display = FileNameOfPath(path);
    }
    FileProductVersion version;
    if (!GetFileProductVersion(path, &version, {CAppContext::ProgramFolder()}))
        return QString();
    return display
        + QStringLiteral("\t%1.%2.%3.%4\r\n")
              .arg(version.Part(0))
              .arg(version.Part(1))
              .arg(version.Part(2))
              .arg(version.Part(3));
}

QString CMainWidget::AboutText() const
{
    QString text = FileVersionText(QString());
    for (const QString &file : {QStringLiteral("Archiver3.exe"), QStringLiteral("Configure.dll")})
        text += FileVersionText(file, CInitLanguage::Translate(file));
    text += QStringLiteral("\r\n\t");
    text += QStringLiteral("Copyright (C) The ORV3 Project. All rights reserved.");
    return text;
}

void CMainWidget::ShowAbout()
{
    VersionDlg dialog;
    dialog.ShowVersion(AboutText());
}
