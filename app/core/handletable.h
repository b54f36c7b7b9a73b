#ifndef HANDLETABLE_H
#define HANDLETABLE_H

#include <QtGlobal>

#include <mutex>

// Process-wide table of 32-bit tokens for pointers and window handles.
//
// Several records keep their byte layout from the 32-bit program: a device
// record's tree-item slot, the buffer address of a configuration command, a
// pane's window handle. Those slots are 32 bits wide, so on a 64-bit build
// they never hold a pointer. The owner registers the pointer here and stores
// the token instead; whoever reads the slot turns the token back into the
// pointer. A pointer is never truncated into a slot.
//
// Rules:
//  - Token 0 always means "no object"; Register(nullptr) gives 0 and
//    Lookup(0) gives nullptr.
//  - One pointer has one token at a time: registering a pointer that is
//    already registered returns its existing token.
//  - The owner calls Unregister when the object dies (or the slot is cleared);
//    afterwards Lookup of that token gives nullptr. Tokens are not reused
//    until the 32-bit counter wraps (after 4 billion registrations), so a
//    stale token finds nothing rather than another object.
//  - The table only maps numbers; it never owns, frees or dereferences the
//    objects. A looked-up pointer is as valid as the owner keeps it.
//  - Thread-safe: every call takes the table's own lock for its duration and
//    calls out to nothing.
class CHandleTable
{
public:
    static CHandleTable &Instance();

    quint32 Register(const void *ptr);
    void *Lookup(quint32 token) const;
    // The token of a registered pointer, 0 when it has none.
    quint32 TokenOf(const void *ptr) const;
    // true when the token was registered.
    bool Unregister(quint32 token);
    // Unregisters whatever token the pointer has; true when it had one.
    bool UnregisterPointer(const void *ptr);
    int Count() const;

    CHandleTable();
    ~CHandleTable();
    CHandleTable(const CHandleTable &) = delete;
    CHandleTable &operator=(const CHandleTable &) = delete;

private:
    struct Private;
    Private *d;
};

// Shorthands on the process-wide table.
inline quint32 PointerToToken(const void *ptr) { return CHandleTable::Instance().Register(ptr); }
inline void *TokenToPointer(quint32 token) { return CHandleTable::Instance().Lookup(token); }
template <typename T>
inline T *TokenTo(quint32 token) { return static_cast<T *>(CHandleTable::Instance().Lookup(token)); }
inline void ReleaseToken(quint32 token) { CHandleTable::Instance().Unregister(token); }

// Buffers a page lends to a worker by token (configuration blocks): the worker looks the token up and copies into
// or out of the buffer under this lock, the page reads and edits the buffer under it, and the owner unregisters the
// token under it before freeing the buffer, so a late answer never writes into freed or half-read memory.
std::mutex &LentBufferMutex();

#endif
