#ifndef UNATTENDEDDEVICES_H
#define UNATTENDEDDEVICES_H

#include <QString>

class CMainWidget;

// Device edits for unattended runs (a benchmark that adds and deletes devices while the program runs), taken from
// the environment as the other unattended steps are:
//   ORV3_DEVICE_EDITS=<file>  whenever that file exists, its lines are carried out and the file removed:
//     add <name> <address> <port> <factory> <group> <user> <password> <pane>
//         adds the device as the Devices page does; once it has logged in (its channels show in the tree), opens
//         its channel 0 in live pane <pane> (from 1) as a double-click on it does;
//     delete <id> [<id> ...]
//         deletes those devices as the Devices page does.
//   Each edit is told on the debug output ("unattended: ..."); a line that does not read by its number, never its
//   words (a password among them).
void ScheduleDeviceEdits(CMainWidget *mainWidget, const QString &file);

#endif
