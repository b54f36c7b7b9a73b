/*
 * Routes each record of the result loop to the handler registered for its receiver. Registration
 * and dispatch share one table under a mutex, held only while an entry is changed or copied. A
 * direct handler runs inside Dispatch and sees the caller's own messages; a queued one gets copies
 * later, on its context's thread.
 */
#include "resultdispatch.h"

#include <QMetaObject>

// Replaces the whole entry, so a receiver that was queued before becomes direct. Receivers outside
// the table are ignored.
void CResultDispatch::Set(MdlReceiver receiver, Handler handler)
{
    if (receiver <= MDL_TO_NOBODY || receiver >= MDL_RECEIVER_COUNT)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry &e = m_entries[size_t(receiver)];
    e.handler = std::move(handler);
    e.queued = false;
    e.context = nullptr;
}

// A null context is refused and the earlier entry stays as it was.
void CResultDispatch::SetQueued(MdlReceiver receiver, QObject *context, Handler handler)
{
    if (receiver <= MDL_TO_NOBODY || receiver >= MDL_RECEIVER_COUNT || !context)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    Entry &e = m_entries[size_t(receiver)];
    e.handler = std::move(handler);
    e.queued = true;
    e.context = context;
}

void CResultDispatch::Clear(MdlReceiver receiver)
{
    if (receiver <= MDL_TO_NOBODY || receiver >= MDL_RECEIVER_COUNT)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_entries[size_t(receiver)] = Entry();
}

MdlReceiver CResultDispatch::Dispatch(const MdlMessage *request, const MdlMessage &record) const
{
    const MdlReceiver receiver = MdlReceiverFor(record.kind, record.code);
    if (receiver == MDL_TO_NOBODY)
        return MDL_TO_NOBODY;
    // The entry is copied out so that no lock is held while a handler runs.
    Entry entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        entry = m_entries[size_t(receiver)];
    }
    if (!entry.handler)
        return MDL_TO_NOBODY;
    if (!entry.queued) {
        entry.handler(request, record);
        return receiver;
    }
    // The QPointer reads null once the context object has been destroyed, and the record is
    // dropped.
    QObject *context = entry.context.data();
    if (!context)
        return MDL_TO_NOBODY;
    MdlMessage requestCopy = MdlZeroed();
    if (request)
        MdlCopyUiPart(&requestCopy, *request);
    MdlMessage recordCopy = MdlZeroed();
    MdlCopyUiPart(&recordCopy, record);
    // The copy always exists, so this flag keeps the difference between a response and a
    // notification, whose handler must get null.
    const bool hasRequest = request != nullptr;
    // Moves from the local copy only; the handler in the table stays in place.
    Handler handler = std::move(entry.handler);
    QMetaObject::invokeMethod(
        context,
        [handler, hasRequest, requestCopy, recordCopy] { handler(hasRequest ? &requestCopy : nullptr, recordCopy); },
        Qt::QueuedConnection);
    return receiver;
}

// The returned handler keeps a plain pointer to this table, which must outlive its use by the
// loop.
CResultLoop::Handler CResultDispatch::LoopHandler() const
{
    return [this](const MdlMessage *request, const MdlMessage &record) { Dispatch(request, record); };
}
