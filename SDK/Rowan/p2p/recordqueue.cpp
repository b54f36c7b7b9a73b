/*
 * Queues tagged byte records in one fixed buffer and hands them back oldest first. Appending links
 * a record behind the newest one through offsets kept in the headers; the reader then peeks at the
 * front, consumes part of it or pops it, and each single removal ends in dropLocked. One mutex per
 * queue guards the offsets, the count and the byte total, so a writer and a reader may run on
 * different threads. When the last record goes, the offsets return to the start of the buffer.
 */
#include "recordqueue.h"

#include <cstring>
#include <mutex>
#include <new>

namespace {
// Header fields by offset inside a record.
enum { H_PADDED = 0, H_LENGTH = 4, H_SESSION = 8, H_CONNECTION = 12, H_COMMAND = 14, H_DATA = 16, H_PREV = 20,
       H_NEXT = 24 };
const uint32_t NONE = 0xFFFFFFFFu;
} // namespace

// used counts the headers and padded data of the queued records, not the gap left at the end when
// the writer goes back to offset 0. With records queued, write < read means the writer has
// wrapped; the strict comparisons in the append keep the two from becoming equal.
struct RecordQueue {
    unsigned char *buffer = nullptr;
    uint32_t capacity = 0;
    uint32_t read = 0;   // oldest record
    uint32_t write = 0;  // where the next record goes
    uint32_t last = NONE; // newest record
    int count = 0;
    uint32_t used = 0;
    std::mutex lock;

    uint32_t get(uint32_t rec, int field) const
    {
        uint32_t v;
        memcpy(&v, buffer + rec + field, 4);
        return v;
    }
    void set(uint32_t rec, int field, uint32_t v) { memcpy(buffer + rec + field, &v, 4); }
};

RecordQueue *RecordQueueCreate(uint32_t capacity)
{
    if (capacity <= 51)
        return nullptr;
    auto *q = new (std::nothrow) RecordQueue;
    if (!q)
        return nullptr;
    q->buffer = new (std::nothrow) unsigned char[capacity];
    if (!q->buffer) {
        delete q;
        return nullptr;
    }
    q->capacity = capacity;
    return q;
}

// Takes no lock, so no other thread may still be using the queue.
void RecordQueueFree(RecordQueue *queue)
{
    if (!queue)
        return;
    delete[] queue->buffer;
    delete queue;
}

int RecordQueueAppend(RecordQueue *q, const void *data, uint32_t length, int session, uint16_t connection,
                      uint16_t command)
{
    if (!q || (length > 0 && !data) || length > q->capacity)
        return -1;
    // Lengths 0, 5 and 8 give 4, 8 and 12, so 5 bytes of data need 36 with the header. The sums
    // are 64-bit because a length near the 32-bit limit would wrap.
    const uint64_t padded = uint64_t(length) - length % 4 + 4;
    const uint64_t need = padded + RECORD_HEADER_SIZE;
    std::lock_guard<std::mutex> guard(q->lock);
    // Room for one more header is kept beyond the record. This is only a first test, since used
    // leaves out a skipped end; the branches below check the contiguous space.
    if (uint64_t(q->capacity) - q->used < need + RECORD_HEADER_SIZE)
        return -1;
    uint32_t at;
    uint64_t next;
    if (q->count == 0) {
        q->read = q->write = 0;
        at = 0;
        next = need;
        if (next + RECORD_HEADER_SIZE > q->capacity)
            return -1;
    } else if (q->write < q->read) {
        if (q->write + need + RECORD_HEADER_SIZE >= q->read)
            return -4;
        at = q->write;
        next = at + need;
    } else if (q->write + need + RECORD_HEADER_SIZE > q->capacity) {
        // The record fits before the end but no header would fit after it, so the next write goes
        // to 0. With capacity 200, write 150 and 10 bytes of data, need is 40: 190 fits, 218 does
        // not.
        if (q->write + need <= q->capacity) {
            if (RECORD_HEADER_SIZE >= q->read)
                return -3;
            at = q->write;
            next = 0;
        } else {
            if (RECORD_HEADER_SIZE + need >= q->read)
                return -2;
            at = 0;
            next = need;
        }
    } else {
        at = q->write;
        next = at + need;
    }
    if (length)
        memcpy(q->buffer + at + RECORD_HEADER_SIZE, data, length);
    q->set(at, H_PADDED, uint32_t(padded));
    q->set(at, H_LENGTH, length);
    q->set(at, H_SESSION, uint32_t(session));
    uint32_t tags = uint32_t(connection) | (uint32_t(command) << 16);
    q->set(at, H_CONNECTION, tags);
    q->set(at, H_DATA, at + RECORD_HEADER_SIZE);
    q->set(at, H_PREV, q->last);
    q->set(at, H_NEXT, NONE);
    if (q->last != NONE)
        q->set(q->last, H_NEXT, at);
    q->last = at;
    q->write = uint32_t(next);
    ++q->count;
    q->used += uint32_t(need);
    return 0;
}

// The view points straight into the buffer and the lock is gone on return. An append leaves queued
// records alone apart from the newest one's link, so the data holds until this record is removed
// or the queue is cleared.
int RecordQueuePeek(RecordQueue *q, RecordView *view)
{
    if (!q || !view)
        return 0;
    std::lock_guard<std::mutex> guard(q->lock);
    if (q->count == 0)
        return 0;
    const uint32_t r = q->read;
    view->data = q->buffer + q->get(r, H_DATA);
    view->length = q->get(r, H_LENGTH);
    view->session = int(q->get(r, H_SESSION));
    const uint32_t tags = q->get(r, H_CONNECTION);
    view->connection = uint16_t(tags & 0xFFFF);
    view->command = uint16_t(tags >> 16);
    return 1;
}

// The caller holds the lock and has checked that a record exists. The space given back comes from
// the padded size stored at append, which a partial consume leaves unchanged.
static void dropLocked(RecordQueue *q)
{
    const uint32_t r = q->read;
    q->used -= q->get(r, H_PADDED) + RECORD_HEADER_SIZE;
    const uint32_t next = q->get(r, H_NEXT);
    --q->count;
    if (next == NONE || q->count == 0) {
        q->count = 0;
        q->used = 0;
        q->read = q->write = 0;
        q->last = NONE;
    } else {
        q->read = next;
        q->set(next, H_PREV, NONE);
    }
}

int RecordQueueDropOldest(RecordQueue *q)
{
    if (!q)
        return -1;
    std::lock_guard<std::mutex> guard(q->lock);
    if (q->count == 0)
        return -1;
    dropLocked(q);
    return 0;
}

// A partial consume only moves the data offset and shortens the length: taking 4 of 10 bytes from
// a record at 0 turns offset 28 and length 10 into 32 and 6. No space is freed until the whole
// record goes.
int RecordQueueConsumeFront(RecordQueue *q, uint32_t n)
{
    if (!q)
        return -1;
    std::lock_guard<std::mutex> guard(q->lock);
    if (q->count == 0)
        return -1;
    const uint32_t r = q->read;
    const uint32_t length = q->get(r, H_LENGTH);
    if (n >= length) {
        dropLocked(q);
        return 0;
    }
    q->set(r, H_DATA, q->get(r, H_DATA) + n);
    q->set(r, H_LENGTH, length - n);
    return 0;
}

// Bytes beyond size are lost, as the record is dropped even when the copy was cut short. The three
// tag pointers may be null.
int RecordQueuePop(RecordQueue *q, void *buffer, uint32_t size, int *session, uint16_t *connection,
                   uint16_t *command)
{
    if (!q)
        return 0;
    std::lock_guard<std::mutex> guard(q->lock);
    if (q->count == 0)
        return 0;
    const uint32_t r = q->read;
    const uint32_t length = q->get(r, H_LENGTH);
    const uint32_t copy = length < size ? length : size;
    if (copy && buffer)
        memcpy(buffer, q->buffer + q->get(r, H_DATA), copy);
    if (session)
        *session = int(q->get(r, H_SESSION));
    const uint32_t tags = q->get(r, H_CONNECTION);
    if (connection)
        *connection = uint16_t(tags & 0xFFFF);
    if (command)
        *command = uint16_t(tags >> 16);
    dropLocked(q);
    return int(copy);
}

void RecordQueueClear(RecordQueue *q)
{
    if (!q)
        return;
    std::lock_guard<std::mutex> guard(q->lock);
    q->count = 0;
    q->used = 0;
    q->read = q->write = 0;
    q->last = NONE;
}

int RecordQueueCount(RecordQueue *q)
{
    if (!q)
        return 0;
    std::lock_guard<std::mutex> guard(q->lock);
    return q->count;
}

uint32_t RecordQueueBytesInUse(RecordQueue *q)
{
    if (!q)
        return 0;
    std::lock_guard<std::mutex> guard(q->lock);
    return q->used;
}
