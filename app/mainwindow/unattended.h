#ifndef UNATTENDED_H
#define UNATTENDED_H

#include <QImage>
#include <QList>
#include <QPair>
#include <QString>

class QWidget;

// Steps for unattended runs (the demo script and start-up tests), taken from
// the environment once the main window is shown:
//   ORV3_OPEN_VIDEO=<device>:<channel>[,...]  open these channels (0-based)
//       into live panes 1, 2, ... once their device has logged in, the way
//       the device tree opens them;
//   ORV3_WATCH_VIDEO=<device>:<channel>[,...]  without ORV3_OPEN_VIDEO: the
//       channels that something else opens into live panes 1, 2, ... (a
//       restored layout), only watched for the screenshot;
//   ORV3_SCREENSHOT=<file.png>  grab the main window, save it and end with
//       code 0; with channels to open it waits (for a limited time) until
//       their panes show pictures;
//   ORV3_QUIT_AFTER=<ms>,<code> end the event loop with that code after ms milliseconds;
//   ORV3_QUIT_ON_FILE=<file>,<code>  end the event loop with that code once
//       that file exists (a test that waits for a state, then ends);
//   ORV3_RENAME_GROUP=<ms>,<group id>,<name>  rename that group after ms
//       milliseconds, as the group editor does (a change that waits for
//       the save thread), and say so on the debug output;
//   ORV3_RENAME_GROUP_AT_QUIT=<group id>,<name>  rename that group so as
//       the event loop ends (after the window's close, before the end's
//       own work);
//   ORV3_SESSION_END_FILE=<file>  once that file exists, end as at the
//       session manager's "die": the application gets its Quit event.
//   ORV3_DEVICE_EDITS=<file>  devices and groups added, renamed and deleted
//       as the Devices page does, and what the device tree shows told,
//       whenever that file exists (unattendeddevices.h).
// All are removed from the environment so that a restarted copy runs normally.
void ScheduleUnattendedSteps(QWidget *mainWindow);

// "<device>:<channel>" pairs; entries that do not read are left out.
QList<QPair<int, int>> ParseOpenVideoList(const QString &text);
// Whether a pane's picture differs from how the empty pane looked in at
// least a quarter of a grid of sample points (a title or message does not).
bool ShowsPicture(const QImage &now, const QImage &empty);

#endif
