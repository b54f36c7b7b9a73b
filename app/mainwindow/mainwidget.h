#ifndef MAINWIDGET_H
#define MAINWIDGET_H

#include "translationbase.h"

class CResultLoop;
class QLabel;
class QTabWidget;

// The main window: title bar, the pages in tabs and the close and log-out
// paths. Log-out ends the event loop with exit code 773, after which the
// program starts a fresh copy.
class CMainWidget : public CTranslationBase
{
    Q_OBJECT
public:
    enum { LogoutExitCode = 773 };

    explicit CMainWidget(CLanguageManage *language);
    ~CMainWidget() override;

    // Reopens the panes of the last run when the user's setting asks for it.
    void RestorePreview();
    // Releases the process-wide services at exit.
    void CloseAllWork();

public slots:
    void on_closeBtn_clicked(bool logout = false, bool ask = true);
    void translation(LanguageType type) override;

signals:
    void sig_AddDevice(long deviceId);
    void sig_DelDevice(long deviceId, long groupId);
    void sig_UpdateDevice(long deviceId);
    void sig_DelGroupOrg(long groupId);
    void sig_EditGroupOrg(long groupId);

private:
    void setupUi();
    void createDeviceTree();
    void retranslateUi();
    void loadSdks();
    void startCommandPath();

    QLabel *m_lbTitle = nullptr;
    QLabel *m_lbUser = nullptr;
    QTabWidget *m_tabs = nullptr;
    bool m_closed = false;
    bool m_released = false;
    CResultLoop *m_resultLoop = nullptr;
};

extern CMainWidget *g_MainWidget;

#endif
