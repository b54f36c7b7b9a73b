#include "xmlbackupperiodtimemanager.h"

#include "xmlattr.h"
#include "xmlfilesave.h"

#include <tinyxml.h>

#include <cstring>

CXmlBackupPeriodTimeManager::CXmlBackupPeriodTimeManager()
{
    std::memset(m_path, 0, sizeof(m_path));
}

CXmlBackupPeriodTimeManager::~CXmlBackupPeriodTimeManager() = default;

int CXmlBackupPeriodTimeManager::Load(const char *path)
{
    // A path that does not fit is refused rather than cut: a cut path would
    // name another file.
    if (!path || !*path || std::strlen(path) >= sizeof(m_path))
        return -101;
    ClearWeeks();
    XmlAttr::CopyText(m_path, sizeof(m_path), path);
    TiXmlDocument doc;
    if (!LoadXmlDocument(&doc, m_path))
        return -102;
    return ParseDocument(doc);
}

int CXmlBackupPeriodTimeManager::Save() const
{
    if (!m_path[0])
        return -101;
    TiXmlDocument doc;
    BuildDocument(&doc);
    return SaveXmlDocumentAtomic(doc, m_path) ? 0 : -102;
}

int CXmlBackupPeriodTimeManager::ParseDocument(const TiXmlDocument &doc)
{
    const TiXmlElement *root = doc.FirstChildElement("BackupManager");
    if (!root)
        return -201;
    const TiXmlElement *weeks = root->FirstChildElement("Weeks");
    if (!weeks)
        return 0;
    for (const TiXmlElement *w = weeks->FirstChildElement("Week"); w; w = w->NextSiblingElement("Week")) {
        CXmlBackupWeek *week = AddWeek(XmlAttr::ToInt(w->Attribute("WeekNo")));
        int number = 0;
        for (const TiXmlElement *p = w->FirstChildElement("Period"); p; p = p->NextSiblingElement("Period"))
            week->AddPeriod(number++, XmlAttr::ToInt(p->Attribute("Status")), XmlAttr::ToInt(p->Attribute("StartTime")),
                            XmlAttr::ToInt(p->Attribute("EndTime")));
    }
    return 0;
}

int CXmlBackupPeriodTimeManager::BuildDocument(TiXmlDocument *doc) const
{
    XmlAttr::AddDeclaration(doc);
    TiXmlElement *root = new TiXmlElement("BackupManager");
    if (!m_weeks.empty()) {
        TiXmlElement *weeks = new TiXmlElement("Weeks");
        for (const auto &week : m_weeks) {
            TiXmlElement *w = new TiXmlElement("Week");
            XmlAttr::SetSigned(w, "WeekNo", week->GetWeekNo());
            for (const auto &period : week->Periods()) {
                TiXmlElement *p = new TiXmlElement("Period");
                XmlAttr::SetSigned(p, "Status", period->GetStatus());
                XmlAttr::SetSigned(p, "StartTime", period->GetStartTime());
                XmlAttr::SetSigned(p, "EndTime", period->GetEndTime());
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
    m_weeks.clear();
}
