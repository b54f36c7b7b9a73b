/*
 * Defines the logging category shared by the pane traces; by default warnings and above pass.
 */
#include "panelog.h"

Q_LOGGING_CATEGORY(PaneGridLog, "orv3.pane", QtWarningMsg)
