#ifndef UNATTENDED_H
#define UNATTENDED_H

class QWidget;

// Steps for unattended runs (the demo script and start-up tests), taken from
// the environment once the main window is shown:
//   ORV3_SCREENSHOT=<file.png>  grab the main window after a moment, save it and end with code 0;
//   ORV3_QUIT_AFTER=<ms>,<code> end the event loop with that code after ms milliseconds.
// Both are removed from the environment so that a restarted copy runs normally.
void ScheduleUnattendedSteps(QWidget *mainWindow);

#endif
