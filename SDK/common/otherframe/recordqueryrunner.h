#ifndef RECORDQUERYRUNNER_H
#define RECORDQUERYRUNNER_H

// The record-query worker of an adapter: one query at a time on the adapter's
// own CMyThread. The worker calls the query's callback exactly once (rows and
// count, or -1 on failure) on that thread.

#include "kovointerface.h"

#include <mutex>

class CMyThread;

class CRecordQueryRunner
{
public:
    typedef void (*Worker)(void *context, const RecordQuery &query, RecordQueryCallback callback, void *user);

    CRecordQueryRunner(Worker worker, void *context);
    // Waits for a running query.
    ~CRecordQueryRunner();

    CRecordQueryRunner(const CRecordQueryRunner &) = delete;
    CRecordQueryRunner &operator=(const CRecordQueryRunner &) = delete;

    // 0 when the query was started on a copy of *pQuery; -1 (nothing else
    // changes) while a query runs or without a query.
    int Start(const RecordQuery *pQuery, RecordQueryCallback callback, void *user);
    bool IsRunning() const;
    void Wait();

private:
    struct Job;
    static int Run(void *arg);

    Worker m_worker;
    void *m_context;
    mutable std::mutex m_lock;
    CMyThread *m_thread;
};

#endif
