#ifndef ADAPTERSLOT_H
#define ADAPTERSLOT_H

// The one adapter object of a plug-in: made by Adapter::Create() (a shared pointer) on the
// first export call (GetAdapter), let go by ReleaseAdapter() (Kovo_UnInitSDK), after which the
// next call creates a fresh one. Each export holds the returned reference for the length of its
// call, so a clean-up from another thread (one that cuts off a login under way, say) never frees
// the object under an export still running: the last of them frees it as it returns.

#include <memory>
#include <mutex>

template <class Adapter>
class CAdapterSlot
{
public:
    static std::shared_ptr<Adapter> GetAdapter()
    {
        std::shared_ptr<Adapter> adapter = std::atomic_load(&Instance());
        if (adapter)
            return adapter;
        std::lock_guard<std::mutex> lock(CreateLock());
        adapter = std::atomic_load(&Instance());
        if (!adapter) {
            // Made in the adapter's own library, where the shared pointer's type details stay hidden.
            adapter = Adapter::Create();
            std::atomic_store(&Instance(), adapter);
        }
        return adapter;
    }

    static void ReleaseAdapter()
    {
        std::shared_ptr<Adapter> last;
        {
            std::lock_guard<std::mutex> lock(CreateLock());
            last = std::atomic_exchange(&Instance(), std::shared_ptr<Adapter>());
        }
        // Freed here, or by the last export still running, when it returns.
    }

private:
    static std::shared_ptr<Adapter> &Instance()
    {
        static std::shared_ptr<Adapter> instance;
        return instance;
    }
    static std::mutex &CreateLock()
    {
        static std::mutex lock;
        return lock;
    }
};

#endif
