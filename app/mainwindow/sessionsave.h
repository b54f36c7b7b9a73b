#ifndef SESSIONSAVE_H
#define SESSIONSAVE_H

class CMainWidget;
class QGuiApplication;

// What a desktop session manager's request to save (commitDataRequest) does:
// it comes at a checkpoint and before a log-out the user may still cancel,
// so every change still waiting for a save thread and the pane layout are
// written now, and the program goes on. A stored file set aside on the way
// is told only after the save has returned: during it the session manager
// may hold the user's input, and a box could not be answered.
void SaveForSessionManager(CMainWidget *mainWindow);

// A log-out's "not automatically" that no save has written yet (the
// settings block's autoLoginOffPending) is tried again: at every session
// save and at the end, before its waits. Its mark stays beside the settings
// file while it cannot be written, so the next start shows the login box all
// the same.
void WritePendingAutoLoginOff();

// Follows the session manager for the main window's life: its save request
// runs SaveForSessionManager; its end of the session ("die", which reaches
// the application as its Quit event) takes the window's close for a
// session's end (CloseForSessionEnd), as a termination signal does, instead
// of Qt's quit, which would leave the close to the destructors.
void FollowSessionManager(QGuiApplication *app, CMainWidget *mainWindow);

// A session of the main window begins: notices about stored files are shown
// again, a close keeps them in the logged-in user's folder, and what an
// earlier session's close kept there (or in the User folder, before a
// login) is shown once.
void BeginSessionNotices();

#endif
