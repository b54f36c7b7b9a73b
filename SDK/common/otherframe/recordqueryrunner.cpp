/*
 * Start packs the request into a heap Job and hands it to the thread, where Run passes it to the
 * worker function and then deletes it. One mutex guards the thread object, so testing for a
 * running query and starting the next one are a single step. The same thread object is used again
 * for each query.
 */
#include "recordqueryrunner.h"

#include "mythread.h"

// Everything one query needs on the other thread. Start creates it and Run owns it from then on.
struct CRecordQueryRunner::Job {
    CRecordQueryRunner *runner;
    RecordQuery query;
    RecordQueryCallback callback;
    void *user;
};

CRecordQueryRunner::CRecordQueryRunner(Worker worker, void *context)
    : m_worker(worker), m_context(context), m_thread(new CMyThread)
{
}

CRecordQueryRunner::~CRecordQueryRunner()
{
    // The thread must have ended before its object is deleted, and a running Job still points back
    // to this runner.
    Wait();
    delete m_thread;
}

int CRecordQueryRunner::Start(const RecordQuery *pQuery, RecordQueryCallback callback, void *user)
{
    if (!pQuery)
        return -1;
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_thread->isRunning())
        return -1;
    // A thread that has just returned is joined before it is started again.
    m_thread->wait();
    // The query is copied by value, so the caller's structure may go as soon as Start returns.
    Job *job = new Job{this, *pQuery, callback, user};
    m_thread->SetThreadFunc(&CRecordQueryRunner::Run, job);
    m_thread->start(QThread::InheritPriority);
    return 0;
}

bool CRecordQueryRunner::IsRunning() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_thread->isRunning();
}

void CRecordQueryRunner::Wait()
{
    // The lock is held until the query ends, so no new one can slip in, and Start and IsRunning on
    // other threads block meanwhile.
    std::lock_guard<std::mutex> lock(m_lock);
    m_thread->wait();
}

// Static because the thread takes a plain function and one pointer; the runner is reached through
// the Job.
int CRecordQueryRunner::Run(void *arg)
{
    Job *job = static_cast<Job *>(arg);
    job->runner->m_worker(job->runner->m_context, job->query, job->callback, job->user);
    delete job;
    return 0;
}
