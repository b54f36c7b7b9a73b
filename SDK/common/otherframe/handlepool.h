#ifndef HANDLEPOOL_H
#define HANDLEPOOL_H

// The handles an other-make adapter gives out in place of its SDK's own: a
// pool of 1000 numbers from a base (1000 for Larch, 2000 for Spruce) and the
// two maps between adapter and SDK handles.
//
// Each handle is registered with its kind. An SDK login handle and an SDK
// stream handle may be the same number, so the SDK-to-adapter map is kept per
// kind, and a look-up by adapter handle answers only for the kind asked for:
// a stream handle given where a login is expected is refused.

#include <map>
#include <mutex>
#include <utility>
#include <vector>

class CHandlePool
{
public:
    enum Kind { KindLogin = 0, KindStream = 1, KindPlayback = 2, KindDownload = 3 };
    enum { POOL_SIZE = 1000 };

    explicit CHandlePool(int base);

    CHandlePool(const CHandlePool &) = delete;
    CHandlePool &operator=(const CHandlePool &) = delete;

    int Base() const { return m_base; }

    // The lowest free handle, or 0 with "freeport error-------------\n" on
    // the debug output when all are in use.
    int AllocHandle();
    // Frees the handle; one outside the pool frees nothing.
    void FreeHandle(int handle);
    void RegisterHandle(int sdkHandle, int handle, Kind kind);
    void UnregisterHandle(int handle);

    // -1 when the handle is not registered (or is of another kind).
    int ToSdkHandle(int handle, Kind kind) const;
    int ToAdapterHandle(int sdkHandle, Kind kind) const;

    // Handles in use now (for diagnostics and tests).
    int UsedCount() const;

private:
    const int m_base;

    mutable std::mutex m_poolLock;
    std::vector<unsigned char> m_used;

    mutable std::mutex m_sdkToAdapterLock;
    std::map<std::pair<int, int>, int> m_sdkToAdapter;   // (kind, SDK handle) -> adapter handle

    mutable std::mutex m_adapterToSdkLock;
    std::map<int, std::pair<int, int>> m_adapterToSdk;   // adapter handle -> (kind, SDK handle)
};

#endif
