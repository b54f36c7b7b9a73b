#include "debugout.h"

#include <QString>
#include <cstdio>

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
