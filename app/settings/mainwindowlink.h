#ifndef MAINWINDOWLINK_H
#define MAINWINDOWLINK_H

class QObject;

// The settings pages' links to the main window (g_MainWidget), which owns
// the backup program's client and the program's shut-down.
namespace MainWindowLink {

// Connects the sender's sig_sendBackProgressInfo(int) to the main window's
// slot_SendBackUpProgress(int) by name; nothing when there is no main
// window or it lacks the slot. False when nothing was connected.
bool ConnectBackupProgress(QObject *sender);

// Ends the main window's work and exits for a restart (asking first when
// ask is set). False, doing nothing, when there is no main window.
bool Restart(bool ask);

} // namespace MainWindowLink

#endif
