/*
 * Counts references under a lock and deletes the object at zero, so it must live on the heap.
 */
#include "addrefable.h"

int AddRefAble::AddRef()
{
    std::lock_guard<std::mutex> lock(m_refLock);
    return ++m_refCount;
}

int AddRefAble::Release()
{
    int count;
    {
        // The lock's scope ends before the delete, which would otherwise destroy a mutex still
        // held.
        std::lock_guard<std::mutex> lock(m_refLock);
        count = --m_refCount;
    }
    if (count <= 0) {
        delete this;
        return 0;
    }
    return count;
}
