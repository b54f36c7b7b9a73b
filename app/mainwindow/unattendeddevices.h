#ifndef UNATTENDEDDEVICES_H
#define UNATTENDEDDEVICES_H

#include <QString>

class CMainWidget;

// Device edits for unattended runs (a benchmark that adds, renames and deletes devices and groups while the program
// runs, and looks at what its window shows), taken from the environment as the other unattended steps are:
//   ORV3_DEVICE_EDITS=<file>  whenever that file exists, its lines are carried out and the file removed:
//     add <name> <address> <port> <factory> <group> <user> <password> <pane>
//         adds the device as the Devices page does; once it has logged in (its channels show in the tree), opens
//         its channel 0 in live pane <pane> (from 1) as a double-click on it does;
//     delete <id> [<id> ...]
//         deletes those devices as the Devices page does;
//     group <name> <parent group id>
//         adds a group under that one as the Devices page's group list does ("group <name> added as <id>");
//     rename <device id> <name>
//         renames the device as the device editor does: the stored record with only its name changed;
//     rename-group <group id> <name>
//         renames the group as the group editor does;
//     tell <file>
//         writes what the live page's device tree shows to that file, whole (written aside, then renamed): its
//         groups and devices in the tree's order, channels left out, one a line, "group", the parent's text and the
//         group's, or "device", its group's text and the device's, separated by tabs.
//   A name is one word (the line is split at blanks).
//   Each edit is told on the debug output ("unattended: ..."); a line that does not read by its number, never its
//   words (a password among them).
void ScheduleDeviceEdits(CMainWidget *mainWidget, const QString &file);

#endif
