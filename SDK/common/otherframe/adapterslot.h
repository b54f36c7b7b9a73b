#ifndef ADAPTERSLOT_H
#define ADAPTERSLOT_H

// The one adapter object of a plug-in: created by Adapter::Create() on the
// first export call (GetAdapter), destroyed by ReleaseAdapter() (Kovo_UnInitSDK), after which the
// next call creates a fresh one.

#include <atomic>
#include <mutex>

template <class Adapter>
class CAdapterSlot
{
public:
    static Adapter *GetAdapter()
    {
        Adapter *adapter = Instance().load(std::memory_order_acquire);
        if (adapter)
            return adapter;
        std::lock_guard<std::mutex> lock(CreateLock());
        adapter = Instance().load(std::memory_order_relaxed);
        if (!adapter) {
            adapter = Adapter::Create();
            Instance().store(adapter, std::memory_order_release);
        }
        return adapter;
    }

    static void ReleaseAdapter()
    {
        std::lock_guard<std::mutex> lock(CreateLock());
        delete Instance().exchange(nullptr);
    }

private:
    static std::atomic<Adapter *> &Instance()
    {
        static std::atomic<Adapter *> instance{nullptr};
        return instance;
    }
    static std::mutex &CreateLock()
    {
        static std::mutex lock;
        return lock;
    }
};

#endif
