#ifndef XMLBACKUPWEEK_H
#define XMLBACKUPWEEK_H

#include "walkcursor.h"
#include "xmlbackupperiod.h"

#include <memory>
#include <vector>

// One day of the backup schedule with its periods, which it owns.
class CXmlBackupWeek
{
public:
    explicit CXmlBackupWeek(int weekNo);
    virtual ~CXmlBackupWeek();
    CXmlBackupWeek(const CXmlBackupWeek &) = delete;
    CXmlBackupWeek &operator=(const CXmlBackupWeek &) = delete;

    int GetWeekNo() const { return m_weekNo; }
    CXmlBackupPeriod *AddPeriod(int number, int status, int startTime, int endTime);
    // The first period with that number, or null.
    CXmlBackupPeriod *FindPeriod(int number) const;
    CXmlBackupPeriod *GetFirstPeriod();
    CXmlBackupPeriod *GetNextPeriod();
    void ClearPeriods();
    const std::vector<std::unique_ptr<CXmlBackupPeriod>> &Periods() const { return m_periods; }

private:
    int m_weekNo;
    std::vector<std::unique_ptr<CXmlBackupPeriod>> m_periods;
    WalkCursor m_cursor;
};

#endif
