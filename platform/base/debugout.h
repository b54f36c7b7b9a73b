#ifndef DEBUGOUT_H
#define DEBUGOUT_H

class QString;

// The debugger output string: diagnostics only, never shown to the user and
// never carrying secrets. Goes to standard error.
void OutputDebugText(const char *text);
void OutputDebugText(const QString &text);

#endif
