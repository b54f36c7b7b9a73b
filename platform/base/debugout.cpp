#include "debugout.h"

#include <QString>
#include <cstdio>

void OutputDebugText(const char *text)
{
    if (!text)
        return;
    std::fputs(text, stderr);
    std::fputc('\n', stderr);
}

void OutputDebugText(const QString &text)
{
    OutputDebugText(text.toLocal8Bit().constData());
}
