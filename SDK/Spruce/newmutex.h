// The lock abstraction that goes with the stream buffers: a reference-counted lock, one that locks and one that
// does nothing (for objects used by one thread only).
#pragma once

#include "addrefable.h"

#include <mutex>

class CNewMutex : public AddRefAble
{
public:
    virtual int Lock() = 0;
    virtual int Unlock() = 0;
};

class CThreadMutex : public CNewMutex
{
public:
    int Lock() override;
    int Unlock() override;

private:
    std::mutex m_section;
};

class CNullMutex : public CNewMutex
{
public:
    int Lock() override { return 0; }
    int Unlock() override { return 0; }
};
