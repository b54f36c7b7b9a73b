#ifndef RECORDQUEUE_H
#define RECORDQUEUE_H

// A bounded FIFO of variable-length records in one contiguous buffer. Each
// record has a 28-byte header (kept as offsets into the buffer, so the
// accounting is the same on every word size) and its data padded to the next
// multiple of 4 with 1 to 4 bytes. A record never wraps around the end.

#include <cstddef>
#include <cstdint>

struct RecordQueue;

struct RecordView {
    const unsigned char *data;
    uint32_t length;
    int session;
    uint16_t connection;
    uint16_t command;
};

enum { RECORD_HEADER_SIZE = 28 };

// Null when the capacity is 51 bytes or less or memory is short.
RecordQueue *RecordQueueCreate(uint32_t capacity);
void RecordQueueFree(RecordQueue *queue);
// 0, or -1 (too few free bytes), -2 / -3 (no room at the start after the end is
// reached), -4 (the wrapped writer would reach the oldest record).
int RecordQueueAppend(RecordQueue *queue, const void *data, uint32_t length, int session, uint16_t connection,
                      uint16_t command);
// 1 and the oldest record, 0 when empty. Only for the queue's single reader.
int RecordQueuePeek(RecordQueue *queue, RecordView *view);
// -1 when null or empty, else 0.
int RecordQueueDropOldest(RecordQueue *queue);
// Removes the first `count` bytes of the oldest record's data (the record goes when none is left).
int RecordQueueConsumeFront(RecordQueue *queue, uint32_t count);
// Copies at most size bytes of the oldest record and its tags, removes it; the bytes copied, 0 when empty.
int RecordQueuePop(RecordQueue *queue, void *buffer, uint32_t size, int *session, uint16_t *connection,
                   uint16_t *command);
void RecordQueueClear(RecordQueue *queue);
int RecordQueueCount(RecordQueue *queue);
uint32_t RecordQueueBytesInUse(RecordQueue *queue);

#endif
