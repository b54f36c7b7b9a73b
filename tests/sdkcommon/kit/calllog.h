// The record of calls a scripted SDK fake keeps, one line a call in the order
// they came, safe to add to from the adapter's threads.
#pragma once

#include <QString>
#include <QStringList>
#include <mutex>

namespace SdkTestKit {

class CallLog
{
public:
    void Add(const QString &call)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls << call;
    }

    QStringList All() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_calls.clear();
    }

private:
    mutable std::mutex m_lock;
    QStringList m_calls;
};

} // namespace SdkTestKit
