#ifndef XMLBACKUPPERIOD_H
#define XMLBACKUPPERIOD_H

// One time period of a backup day (a Period element of backupPeriod.xml).
// The number is the day's own numbering and is not stored in the file.
class CXmlBackupPeriod
{
public:
    CXmlBackupPeriod(int number, int status, int startTime, int endTime)
        : m_number(number)
        , m_status(status)
        , m_startTime(startTime)
        , m_endTime(endTime)
    {
    }
    virtual ~CXmlBackupPeriod() = default;

    int GetNumber() const { return m_number; }
    int GetStatus() const { return m_status; }
    int GetStartTime() const { return m_startTime; } // seconds since midnight
    int GetEndTime() const { return m_endTime; }

private:
    int m_number;
    int m_status;
    int m_startTime;
    int m_endTime;
};

#endif
