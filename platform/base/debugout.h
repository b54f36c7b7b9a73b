#ifndef DEBUGOUT_H
#define DEBUGOUT_H

#include <QLoggingCategory>

class QString;

// The debugger output string: diagnostics only, never shown to the user and
// never carrying secrets. Goes to standard error.
void OutputDebugText(const char *text);
void OutputDebugText(const QString &text);

// Traces of what happens per device, attempt, stream or pane, each kind off
// unless asked for (QT_LOGGING_RULES="orv3.login.debug=true", or
// "orv3.*.debug=true"): a site of thousands of failing devices would write a
// line per attempt, and the lines that tell what happened (the start, the end,
// a file refused) would drown in them. Those lines are written without one.
Q_DECLARE_LOGGING_CATEGORY(LoginLog) // "orv3.login": logins, the login queue, the address watch, log-outs, losses
Q_DECLARE_LOGGING_CATEGORY(SdkLog)   // "orv3.sdk": the adapters' calls and what their SDKs answered
Q_DECLARE_LOGGING_CATEGORY(PaneLog)  // "orv3.pane": pane records, streams opened and closed, pane widgets
Q_DECLARE_LOGGING_CATEGORY(AlarmLog) // "orv3.alarm": alarm states and linked videos
Q_DECLARE_LOGGING_CATEGORY(UiLog)    // "orv3.ui": pages, tables and dialogs

// The debugger output string of that kind, written only when its kind is asked for.
void OutputDebugText(const QLoggingCategory &kind, const char *text);
void OutputDebugText(const QLoggingCategory &kind, const QString &text);

#endif
