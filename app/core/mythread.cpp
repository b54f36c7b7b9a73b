#include "mythread.h"

#include "crashhandler.h"

CMyThread::CMyThread(QObject *parent)
    : QThread(parent)
{
}

CMyThread::~CMyThread()
{
    m_func = nullptr;
    if (isRunning()) {
        exit(0);
        // A QThread destroyed while running aborts the process; the owners
        // stop their loops first, this wait only covers a late return.
        wait();
    }
}

void CMyThread::SetThreadFunc(ThreadFunc func, void *arg)
{
    m_func = func;
    m_arg = arg;
}

void CMyThread::SleepMs(unsigned long ms)
{
    QThread::msleep(ms);
}

void CMyThread::run()
{
    // A stack overflow on this thread still leaves a crash report.
    struct CrashStack {
        void *token = InstallThreadCrashStack();
        ~CrashStack() { ReleaseThreadCrashStack(token); }
    } crashStack;
    ThreadFunc func = m_func;
    if (func)
        func(m_arg);
}
