#ifndef NOTICERING_H
#define NOTICERING_H

#include "core/appcontext.h"

#include <QString>
#include <QtGlobal>

// One line of the notice bar.
struct NoticeItem
{
    char text[256] = {}; // UTF-8, NUL-terminated
    int id = 0;          // the pool record it came from
    bool active = false; // still to be shown
};

// The notice bar's five slots and the index of the next one shown. It starts
// with one empty, inactive item, grows to five and then overwrites slots.
// Records are read from the context's pool by id, under the pool's lock.
class NoticeRing
{
public:
    enum { MaxItems = 5, LifeSeconds = 120 };

    NoticeRing();
    ~NoticeRing();
    NoticeRing(const NoticeRing &) = delete;
    NoticeRing &operator=(const NoticeRing &) = delete;

    // Stores a notice for the record: the given text for an operation line
    // (type 10), the alarm text otherwise.
    void Add(const AlarmPoolRecord &record, const QString &text);
    // The next active item, or null when none is. An item whose record is
    // gone, handled or older than LifeSeconds at `now` (seconds since 1970)
    // turns inactive but is still returned this once.
    const NoticeItem *Next(qint64 now);

    // "[type] hh:mm:ss device_channel", or " hh:mm:ss " for an unknown device.
    static QString BuildAlarmText(const AlarmPoolRecord &record);

    int Count() const { return m_count; }
    int CurrentIndex() const { return m_current; }
    const NoticeItem *Item(int index) const { return index >= 0 && index < m_count ? m_items[index] : nullptr; }

private:
    NoticeItem *m_items[MaxItems] = {};
    int m_count = 0;
    int m_current = 0;
};

#endif
