#ifndef SESSIONSAVE_H
#define SESSIONSAVE_H

class CMainWidget;

// What a desktop session manager's request to save (commitDataRequest) does:
// it comes at a checkpoint and before a log-out the user may still cancel,
// so every change still waiting for a save thread and the pane layout are
// written now, and the program goes on. The end itself comes by a
// termination signal or the session's quit.
void SaveForSessionManager(CMainWidget *mainWindow);

#endif
