#ifndef MYTHREAD_H
#define MYTHREAD_H

#include <QThread>

// Runs one stored function with one stored argument on its own thread.
// Owners stop their loop with a flag of their own and then wait(); the
// destructor cannot stop a running function.
class CMyThread : public QThread
{
    Q_OBJECT
public:
    typedef int (*ThreadFunc)(void *arg);

    explicit CMyThread(QObject *parent = nullptr);
    ~CMyThread() override;

    // Called before each start; not while the thread runs.
    void SetThreadFunc(ThreadFunc func, void *arg);

    static void SleepMs(unsigned long ms);

protected:
    void run() override;

private:
    ThreadFunc m_func = nullptr;
    void *m_arg = nullptr;
};

#endif
