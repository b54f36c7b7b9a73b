#include "noticering.h"

#include "alarmtext.h"
#include "core/initlanguage.h"

#include <QDateTime>

NoticeRing::NoticeRing()
{
    m_items[0] = new NoticeItem;
    m_count = 1;
}

NoticeRing::~NoticeRing()
{
    for (NoticeItem *item : m_items)
        delete item;
}

QString NoticeRing::BuildAlarmText(const AlarmPoolRecord &record)
{
    const QString time = QDateTime::fromSecsSinceEpoch(record.time).toString(QStringLiteral("hh:mm:ss"));
    QString name;
    if (!AlarmText::LookUpDeviceName(record.deviceId, &name))
        return QLatin1Char(' ') + time + QLatin1Char(' ');
    const QString typeText = AlarmText::TypeKey(record.alarmType).isEmpty()
                                 ? QString()
                                 : QStringLiteral("[%1]").arg(AlarmText::TypeText(record.alarmType));
    QString channel;
    if (AlarmText::HasChannel(record.alarmType)) {
        const QString key = record.alarmType == 0 ? QStringLiteral("Alarm.Alarm Channel") : QStringLiteral("Alarm.ChannelNo");
        channel = QStringLiteral("_%1%2").arg(CInitLanguage::Translate(key)).arg(int(record.channel) + 1);
    }
    return typeText + QLatin1Char(' ') + time + QLatin1Char(' ') + name + channel;
}

void NoticeRing::Add(const AlarmPoolRecord &record, const QString &text)
{
    // An operation line rolls after its time as an alarm line does: an old login refusal must not look current
    // while it keeps rolling by.
    const QString line = record.alarmType == 10
                             ? QDateTime::fromSecsSinceEpoch(record.time).toString(QStringLiteral("hh:mm:ss"))
                                   + QLatin1Char(' ') + text
                             : BuildAlarmText(record);
    NoticeItem *item = nullptr;
    if (m_count < MaxItems) {
        // A new slot at the current index: it is the next one shown.
        item = new NoticeItem;
        for (int i = m_count; i > m_current; --i)
            m_items[i] = m_items[i - 1];
        m_items[m_current] = item;
        ++m_count;
    } else {
        // Full: overwrite the slot shown last when the current one still
        // waits to be shown, else the current one.
        if (m_items[m_current]->active)
            m_current = (m_current + MaxItems - 1) % MaxItems;
        item = m_items[m_current];
    }
    AlarmText::CopyUtf8(item->text, int(sizeof item->text), line.toUtf8());
    item->id = record.id;
    item->active = true;
}

const NoticeItem *NoticeRing::Next(qint64 now)
{
    int index = m_current;
    NoticeItem *found = nullptr;
    for (int looked = 0; looked < m_count; ++looked) {
        if (m_items[index]->active) {
            found = m_items[index];
            break;
        }
        index = (index + 1) % m_count;
    }
    if (!found) {
        m_current = index;
        return nullptr;
    }
    AlarmPoolRecord record;
    if (!CAppContext::GetInstance()->CopyAlarmRecord(found->id, &record) || record.handled != 0
        || now - record.time > LifeSeconds)
        found->active = false;
    m_current = (index + 1) % m_count;
    return found;
}
