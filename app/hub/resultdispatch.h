#ifndef RESULTDISPATCH_H
#define RESULTDISPATCH_H

#include "commandpost.h"

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>
#include <mutex>

// The table of who handles what the result loop takes, one entry per
// MdlReceiver (MdlReceiverFor picks the entry by kind and code).
//
// An entry either runs on the loop's own thread (controllers and stores
// that guard themselves) or is handed to the thread of a context object,
// the GUI thread for anything that touches a widget: the request and the
// record travel as copies in a queued call, so the handlers of one context
// run in the order the loop dispatched them. A queued call whose context
// has gone by then is dropped. An entry left empty drops its records (the
// pending request has been taken out all the same).
class CResultDispatch
{
public:
    // request: the request a response answers, null for a notification.
    typedef std::function<void(const MdlMessage *request, const MdlMessage &record)> Handler;

    void Set(MdlReceiver receiver, Handler handler);
    void SetQueued(MdlReceiver receiver, QObject *context, Handler handler);
    void Clear(MdlReceiver receiver);

    // On the loop's thread: routes one record. Returns the receiver chosen
    // (MDL_TO_NOBODY when the record was dropped).
    MdlReceiver Dispatch(const MdlMessage *request, const MdlMessage &record) const;
    // The loop's handler that dispatches through this table.
    CResultLoop::Handler LoopHandler() const;

private:
    struct Entry
    {
        Handler handler;
        bool queued = false;
        QPointer<QObject> context;
    };
    mutable std::mutex m_mutex;
    std::array<Entry, MDL_RECEIVER_COUNT> m_entries;
};

#endif
