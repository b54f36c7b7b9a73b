#ifndef OPERATIONLOG_H
#define OPERATIONLOG_H

#include "hub/mdlmessage.h"

#include <QString>

// A line of the operation log as the pages post it to the main window: a
// zero-filled notification record (kind 2, code 5) with the operation type
// 10 at byte 20, the time in seconds since 1970 at byte 44 and the text at
// byte 56, zero-terminated UTF-8 cut on a character boundary to fit.
MdlMessage MakeOperationLogRecord(const QString &text, qint64 secondsSince1970);

// Builds the record with the current time and posts it to the context's
// inbox (CAppContext::PushUiMessage); gives that call's result.
int PostOperationLog(const QString &text);

#endif
