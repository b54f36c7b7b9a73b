/*
 * Keeps the days and periods of one user's backup schedule and converts them to and from XML. Load
 * lets XmlStore run the clear and parse callbacks and gives it the path and kept flag that Save
 * depends on. Period numbers are not written, so the order of the elements alone carries them from
 * a save to the next load.
 */
#include "xmlbackupperiodtimemanager.h"

#include "xmlstore.h"

#include <tinyxml.h>

#include <cstring>

CXmlBackupPeriodTimeManager::CXmlBackupPeriodTimeManager()
{
    std::memset(m_path, 0, sizeof(m_path));
}

CXmlBackupPeriodTimeManager::~CXmlBackupPeriodTimeManager() = default;

int CXmlBackupPeriodTimeManager::Load(const char *path)
{
    return XmlStore::LoadRemembered(
        path, m_path, sizeof(m_path), &m_fileKept,
        [this] {
        ClearWeeks();
        },
        [this](const TiXmlDocument &doc) { return ParseDocument(doc); });
}

int CXmlBackupPeriodTimeManager::Save() const
{
    // Refused while the file on disk holds a schedule that memory does not; SetKeptFileAside is
    // the way out.
    if (m_fileKept)
        return XmlStore::kKeptFile;
    TiXmlDocument doc;
    BuildDocument(&doc);
    return XmlStore::WriteFile(doc, m_path);
}

std::string CXmlBackupPeriodTimeManager::SetKeptFileAside()
{
    return XmlStore::SetKeptFileAside(m_path, &m_fileKept);
}

int CXmlBackupPeriodTimeManager::ParseDocument(const TiXmlDocument &doc)
{
    const TiXmlElement *root = doc.FirstChildElement("BackupManager");
    // The same root name is used by the backup plan, so the two name lists are the reverse of
    // those in CXmlBackUpManager: here Weeks is the store's own content.
    if (!root || XmlStore::HoldsForeignContent(root, {"Weeks"}, {"Maininfo", "ChannelS"}))
        return -201;
    const TiXmlElement *weeks = root->FirstChildElement("Weeks");
    // A root without Weeks is an empty schedule and no error; BuildDocument writes exactly that
    // when no day is held.
    if (!weeks)
        return 0;
    for (const TiXmlElement *w = weeks->FirstChildElement("Week"); w; w = w->NextSiblingElement("Week")) {
        CXmlBackupWeek *week = AddWeek(XmlStore::ToInt(w->Attribute("WeekNo")));
        // Counting starts again for each day, so three Period elements get the numbers 0, 1 and 2
        // whatever their attributes hold.
        int number = 0;
        for (const TiXmlElement *p = w->FirstChildElement("Period"); p; p = p->NextSiblingElement("Period"))
            week->AddPeriod(number++, XmlStore::ToInt(p->Attribute("Status")), XmlStore::ToInt(p->Attribute("StartTime")),
                            XmlStore::ToInt(p->Attribute("EndTime")));
    }
    return 0;
}

int CXmlBackupPeriodTimeManager::BuildDocument(TiXmlDocument *doc) const
{
    XmlStore::AddDeclaration(doc);
    TiXmlElement *root = new TiXmlElement("BackupManager");
    if (!m_weeks.empty()) {
        TiXmlElement *weeks = new TiXmlElement("Weeks");
        for (const auto &week : m_weeks) {
            TiXmlElement *w = new TiXmlElement("Week");
            XmlStore::SetSigned(w, "WeekNo", week->GetWeekNo());
            for (const auto &period : week->Periods()) {
                TiXmlElement *p = new TiXmlElement("Period");
                XmlStore::SetSigned(p, "Status", period->GetStatus());
                XmlStore::SetSigned(p, "StartTime", period->GetStartTime());
                XmlStore::SetSigned(p, "EndTime", period->GetEndTime());
                w->LinkEndChild(p);
            }
            weeks->LinkEndChild(w);
        }
        root->LinkEndChild(weeks);
    }
    doc->LinkEndChild(root);
    return 0;
}

CXmlBackupWeek *CXmlBackupPeriodTimeManager::AddWeek(int weekNo)
{
    // A second day with the same number is kept too, but FindWeek returns the earlier one.
    m_weeks.emplace_back(new CXmlBackupWeek(weekNo));
    return m_weeks.back().get();
}

CXmlBackupWeek *CXmlBackupPeriodTimeManager::FindWeek(int weekNo) const
{
    for (const auto &week : m_weeks) {
        if (week->GetWeekNo() == weekNo)
            return week.get();
    }
    return nullptr;
}

void CXmlBackupPeriodTimeManager::ClearWeeks()
{
    // Each day deletes its periods with it, so pointers from AddWeek and FindWeek, and period
    // pointers taken through them, end here.
    m_weeks.clear();
}
