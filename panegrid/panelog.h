#ifndef PANELOG_H
#define PANELOG_H

#include <QLoggingCategory>

// The pane widgets' traces (made and destroyed, mouse and wheel, the time bars), with the program's own pane traces
// under "orv3.pane": off unless asked for (QT_LOGGING_RULES="orv3.pane.debug=true").
Q_DECLARE_LOGGING_CATEGORY(PaneGridLog)

#endif
