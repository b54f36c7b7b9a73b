/*
 * Keeps one user's backup plan in memory and converts it to and from XML. Load gives XmlStore one
 * callback that empties the lists and one that parses, along with the path buffer and the kept
 * flag that Save reads later. Save builds a new document from the members each time. Channels and
 * disks sit in vectors in file order, each with a walk cursor that has to be reset or corrected
 * whenever its vector shrinks.
 */
#include "xmlbackupmanager.h"

#include "xmlstore.h"

#include <tinyxml.h>

#include <cstring>

CXmlBackUpManager::CXmlBackUpManager()
{
    // Both buffers start as empty strings, so GetPath and GetName give terminated text before Load
    // or SetName has run.
    std::memset(m_path, 0, sizeof(m_path));
    std::memset(m_name, 0, sizeof(m_name));
}

CXmlBackUpManager::~CXmlBackUpManager() = default;

int CXmlBackUpManager::Load(const char *path)
{
    return XmlStore::LoadRemembered(
        path, m_path, sizeof(m_path), &m_fileKept,
        [this] {
        // This step empties only the two lists. Plain values such as m_packetTime keep what they
        // held until ParseDocument meets a Maininfo element.
        ClearChannels();
        ClearDisks();
        },
        [this](const TiXmlDocument &doc) { return ParseDocument(doc); });
}

int CXmlBackUpManager::Save() const
{
    // What is in memory did not come from the file in this case, so writing it would lose the
    // user's plan.
    if (m_fileKept)
        return XmlStore::kKeptFile;
    TiXmlDocument doc;
    BuildDocument(&doc);
    return XmlStore::WriteFile(doc, m_path);
}

std::string CXmlBackUpManager::SetKeptFileAside()
{
    return XmlStore::SetKeptFileAside(m_path, &m_fileKept);
}

int CXmlBackUpManager::ParseDocument(const TiXmlDocument &doc)
{
    const TiXmlElement *root = doc.FirstChildElement("BackupManager");
    // The plan and the week schedule both use the root name BackupManager, so the root alone does
    // not tell them apart. The child names are passed as well: this store's own first, those of
    // the schedule second.
    if (!root || XmlStore::HoldsForeignContent(root, {"Maininfo", "ChannelS"}, {"Weeks"}))
        return -201;

    if (const TiXmlElement *main = root->FirstChildElement("Maininfo")) {
        // An absent number reads as 0, not as its default.
        m_packetTime = XmlStore::ToInt(main->Attribute("PacketTime"));
        m_cover = XmlStore::ToInt(main->Attribute("Cover")) != 0;
        m_reserveTime = XmlStore::ToInt(main->Attribute("Reservetime"));
        m_linkPacketTime = XmlStore::ToInt(main->Attribute("Linkpackettime"));
        // SetName ignores null, so a missing Name keeps the earlier name, whereas a missing number
        // becomes 0.
        SetName(main->Attribute("Name"));
        for (const TiXmlElement *disk = main->FirstChildElement("Disk"); disk; disk = disk->NextSiblingElement("Disk"))
            AddDisk(XmlStore::ToInt(disk->Attribute("Diskid")));
    }

    const TiXmlElement *channels = root->FirstChildElement("ChannelS");
    if (!channels)
        return 0;
    for (const TiXmlElement *el = channels->FirstChildElement("Channel"); el; el = el->NextSiblingElement("Channel")) {
        const int devId = XmlStore::ToInt(el->Attribute("DevID"));
        const int channelNo = XmlStore::ToInt(el->Attribute("ChannelNo"));
        const int channelType = XmlStore::ToInt(el->Attribute("channeltype"));
        const char *name = el->Attribute("Name");
        // Channels added before this one stay in the list, and those after it are not read.
        if (!name)
            return -202;
        AddChannel(devId, channelNo, name, channelType);
    }
    return 0;
}

int CXmlBackUpManager::BuildDocument(TiXmlDocument *doc) const
{
    XmlStore::AddDeclaration(doc);
    TiXmlElement *root = new TiXmlElement("BackupManager");
    TiXmlElement *main = new TiXmlElement("Maininfo");
    XmlStore::SetText(main, "Name", m_name, sizeof(m_name));
    XmlStore::SetSigned(main, "PacketTime", m_packetTime);
    XmlStore::SetSigned(main, "Cover", m_cover ? 1 : 0);
    XmlStore::SetSigned(main, "Reservetime", m_reserveTime);
    XmlStore::SetSigned(main, "Linkpackettime", m_linkPacketTime);
    for (const auto &disk : m_disks) {
        TiXmlElement *el = new TiXmlElement("Disk");
        XmlStore::SetSigned(el, "Diskid", disk->GetDiskId());
        // LinkEndChild hands the element to its parent, so everything created with new here is
        // freed with the document.
        main->LinkEndChild(el);
    }
    root->LinkEndChild(main);
    // With no channels the ChannelS element is left out, which ParseDocument reads back as an
    // empty list with result 0.
    if (!m_channels.empty()) {
        TiXmlElement *channels = new TiXmlElement("ChannelS");
        for (const auto &channel : m_channels) {
            TiXmlElement *el = new TiXmlElement("Channel");
            XmlStore::SetSigned(el, "DevID", channel->GetDevID());
            XmlStore::SetSigned(el, "ChannelNo", channel->GetChannelNo());
            XmlStore::SetText(el, "Name", channel->GetName(), std::strlen(channel->GetName()));
            XmlStore::SetSigned(el, "channeltype", channel->GetChannelType());
            channels->LinkEndChild(el);
        }
        root->LinkEndChild(channels);
    }
    doc->LinkEndChild(root);
    return 0;
}

CXmlBackupChannel *CXmlBackUpManager::AddChannel(int devId, int channelNo, const char *name, int channelType)
{
    // Nothing checks for duplicates; a caller that wants each device and channel pair once has to
    // ask HasChannel first. The returned pointer stays good while the vector grows, because the
    // vector moves only the owning pointers.
    m_channels.emplace_back(new CXmlBackupChannel(devId, channelNo, name, channelType));
    return m_channels.back().get();
}

void CXmlBackUpManager::ClearChannels()
{
    m_channels.clear();
    m_channelCursor.Reset();
}

CXmlBackupChannel *CXmlBackUpManager::GetFirstChannel()
{
    return m_channelCursor.First(m_channels.size()) ? m_channels[m_channelCursor.Pos()].get() : nullptr;
}

CXmlBackupChannel *CXmlBackUpManager::GetNextChannel()
{
    return m_channelCursor.Next(m_channels.size()) ? m_channels[m_channelCursor.Pos()].get() : nullptr;
}

bool CXmlBackUpManager::HasChannel(int devId, int channelNo) const
{
    for (const auto &channel : m_channels) {
        if (channel->GetDevID() == devId && channel->GetChannelNo() == channelNo)
            return true;
    }
    return false;
}

CXmlBackupDisk *CXmlBackUpManager::AddDisk(int diskId)
{
    m_disks.emplace_back(new CXmlBackupDisk(diskId));
    return m_disks.back().get();
}

void CXmlBackUpManager::ClearDisks()
{
    m_disks.clear();
    m_diskCursor.Reset();
}

CXmlBackupDisk *CXmlBackUpManager::GetFirstDisk()
{
    return m_diskCursor.First(m_disks.size()) ? m_disks[m_diskCursor.Pos()].get() : nullptr;
}

CXmlBackupDisk *CXmlBackUpManager::GetNextDisk()
{
    return m_diskCursor.Next(m_disks.size()) ? m_disks[m_diskCursor.Pos()].get() : nullptr;
}

bool CXmlBackUpManager::HasDisk(int diskId) const
{
    for (const auto &disk : m_disks) {
        if (disk->GetDiskId() == diskId)
            return true;
    }
    return false;
}

bool CXmlBackUpManager::DeleteDisk(int diskId)
{
    for (size_t i = 0; i < m_disks.size(); ++i) {
        if (m_disks[i]->GetDiskId() == diskId) {
            m_disks.erase(m_disks.begin() + static_cast<long>(i));
            // The cursor learns which index went away, because later entries move down by one:
            // with disks 4, 7 and 9, erasing 7 moves 9 from index 2 to index 1.
            m_diskCursor.Removed(i);
            break;
        }
    }
    return false;
}

void CXmlBackUpManager::SetName(const char *text)
{
    if (text)
        XmlStore::CopyText(m_name, sizeof(m_name), text);
}
