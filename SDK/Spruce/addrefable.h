// A reference-counted object that deletes itself when its count falls to 0.
#pragma once

#include <mutex>

class AddRefAble
{
public:
    AddRefAble() = default;
    AddRefAble(const AddRefAble &) : m_refCount(0) {}
    AddRefAble &operator=(const AddRefAble &) { return *this; }
    virtual ~AddRefAble() = default;

    virtual int AddRef();
    // At 0 or below the object deletes itself and 0 is returned.
    virtual int Release();

protected:
    int m_refCount = 0;
    std::mutex m_refLock;
};
