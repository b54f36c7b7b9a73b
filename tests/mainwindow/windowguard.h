// Closes and releases a main window however a test ends, so that a failed
// step leaves no running services behind it: a window left open past its
// test's devsim and program tree keeps dispatching records into both.
#ifndef WINDOWGUARD_H
#define WINDOWGUARD_H

#include "core/appcontext.h"
#include "mainwindow/mainwidget.h"

#include <QtTest>

struct WindowGuard
{
    CMainWidget *w = nullptr;

    WindowGuard() = default;
    explicit WindowGuard(CMainWidget *window) : w(window) {}
    WindowGuard(const WindowGuard &) = delete;
    WindowGuard &operator=(const WindowGuard &) = delete;
    ~WindowGuard() { Release(); }

    void Release()
    {
        if (w) {
            w->CloseAllWork();
            delete w;
            w = nullptr;
        }
    }
};

// The normal end of a test: close, and check that nothing the window owned
// brought the released services back.
inline void Close(WindowGuard &guard)
{
    guard.Release();
    QVERIFY(!CAppContext::PeekInstance());
}

#endif
