/*
 * Forwards to std::mutex, so one thread must not lock twice.
 */
#include "newmutex.h"

int CThreadMutex::Lock()
{
    m_section.lock();
    return 0;
}

int CThreadMutex::Unlock()
{
    m_section.unlock();
    return 0;
}
