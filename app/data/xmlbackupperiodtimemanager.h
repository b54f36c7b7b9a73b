#ifndef XMLBACKUPPERIODTIMEMANAGER_H
#define XMLBACKUPPERIODTIMEMANAGER_H

#include "xmlbackupweek.h"

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;

// The week schedule of one user's backup plan (backupPeriod.xml): days in
// file order, each with its periods. A period's number is its position
// among its day's Period elements. Load remembers the path whatever its
// result. Used on the GUI thread only.
//
// Results: 0, -101 null or empty path (or one longer than 255 bytes),
// -102 the file cannot be read, parsed or written, or Save refused because
// the file is there but did not load (it is kept byte for byte), -201 no
// BackupManager root.
class CXmlBackupPeriodTimeManager
{
public:
    CXmlBackupPeriodTimeManager();
    virtual ~CXmlBackupPeriodTimeManager();
    CXmlBackupPeriodTimeManager(const CXmlBackupPeriodTimeManager &) = delete;
    CXmlBackupPeriodTimeManager &operator=(const CXmlBackupPeriodTimeManager &) = delete;

    int Load(const char *path);
    [[nodiscard]] int Save() const;
    // Whether the file at the path is there but did not load (whole), so
    // that Save refuses to replace it.
    bool IsFileKept() const { return m_fileKept; }
    // Moves such a file aside so that Save may write: the new name, or
    // empty when nothing was kept or it could not be moved.
    std::string SetKeptFileAside();
    int ParseDocument(const TiXmlDocument &doc);
    int BuildDocument(TiXmlDocument *doc) const;

    CXmlBackupWeek *AddWeek(int weekNo);
    // The first day with that number, or null.
    CXmlBackupWeek *FindWeek(int weekNo) const;
    void ClearWeeks();
    int WeekCount() const { return static_cast<int>(m_weeks.size()); }
    const char *GetPath() const { return m_path; }

private:
    char m_path[256];
    bool m_fileKept = false; // the file at m_path is there but did not load
    std::vector<std::unique_ptr<CXmlBackupWeek>> m_weeks;
};

#endif
