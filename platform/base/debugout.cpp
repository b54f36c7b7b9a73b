#include "debugout.h"

#include <QString>
#include <cstdio>

// Debug lines only when asked for: a warning is the least these kinds write.
Q_LOGGING_CATEGORY(LoginLog, "orv3.login", QtWarningMsg)
Q_LOGGING_CATEGORY(SdkLog, "orv3.sdk", QtWarningMsg)
Q_LOGGING_CATEGORY(PaneLog, "orv3.pane", QtWarningMsg)
Q_LOGGING_CATEGORY(AlarmLog, "orv3.alarm", QtWarningMsg)
Q_LOGGING_CATEGORY(UiLog, "orv3.ui", QtWarningMsg)

void OutputDebugText(const char *text)
{
    if (!text)
        return;
    // One line whole: another thread's write (an adapter's own line) never lands between the text and its end.
    flockfile(stderr);
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
    funlockfile(stderr);
}

void OutputDebugText(const QString &text)
{
    OutputDebugText(text.toLocal8Bit().constData());
}

void OutputDebugText(const QLoggingCategory &kind, const char *text)
{
    if (kind.isDebugEnabled())
        OutputDebugText(text);
}

void OutputDebugText(const QLoggingCategory &kind, const QString &text)
{
    if (kind.isDebugEnabled())
        OutputDebugText(text);
}
