/*
 * Owns the periods of one day in the order they were added, finds them by number, and walks them
 * with a single cursor that all callers of GetFirstPeriod and GetNextPeriod share.
 */
#include "xmlbackupweek.h"

CXmlBackupWeek::CXmlBackupWeek(int weekNo)
    : m_weekNo(weekNo)
{
}

CXmlBackupWeek::~CXmlBackupWeek()
{
    ClearPeriods();
}

CXmlBackupPeriod *CXmlBackupWeek::AddPeriod(int number, int status, int startTime, int endTime)
{
    m_periods.emplace_back(new CXmlBackupPeriod(number, status, startTime, endTime));
    return m_periods.back().get();
}

CXmlBackupPeriod *CXmlBackupWeek::FindPeriod(int number) const
{
    for (const auto &period : m_periods) {
        if (period->GetNumber() == number)
            return period.get();
    }
    return nullptr;
}

CXmlBackupPeriod *CXmlBackupWeek::GetFirstPeriod()
{
    return m_cursor.First(m_periods.size()) ? m_periods[m_cursor.Pos()].get() : nullptr;
}

CXmlBackupPeriod *CXmlBackupWeek::GetNextPeriod()
{
    return m_cursor.Next(m_periods.size()) ? m_periods[m_cursor.Pos()].get() : nullptr;
}

void CXmlBackupWeek::ClearPeriods()
{
    m_periods.clear();
    // The position belongs to the periods just deleted, so a walk has to begin again with
    // GetFirstPeriod.
    m_cursor.Reset();
}
