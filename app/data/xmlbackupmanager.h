#ifndef XMLBACKUPMANAGER_H
#define XMLBACKUPMANAGER_H

#include "walkcursor.h"
#include "xmlbackupchannel.h"
#include "xmlbackupdisk.h"

#include <memory>
#include <string>
#include <vector>

class TiXmlDocument;

// One user's backup plan (backup.xml): main values, a disk list and the
// channels the plan covers. Load remembers the path whatever its result, so
// that Save can create the file later. Used on the GUI thread only.
//
// Results: 0, -101 null or empty path (or one longer than 255 bytes),
// -102 the file cannot be read, parsed or written, or Save refused because
// the file is there but did not load (it is kept byte for byte), -201 no
// BackupManager root, -202 a Channel without Name (what was read before stays).
class CXmlBackUpManager
{
public:
    CXmlBackUpManager();
    virtual ~CXmlBackUpManager();
    CXmlBackUpManager(const CXmlBackUpManager &) = delete;
    CXmlBackUpManager &operator=(const CXmlBackUpManager &) = delete;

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

    CXmlBackupChannel *AddChannel(int devId, int channelNo, const char *name, int channelType);
    void ClearChannels();
    CXmlBackupChannel *GetFirstChannel();
    CXmlBackupChannel *GetNextChannel();
    bool HasChannel(int devId, int channelNo) const;

    CXmlBackupDisk *AddDisk(int diskId);
    void ClearDisks();
    CXmlBackupDisk *GetFirstDisk();
    CXmlBackupDisk *GetNextDisk();
    bool HasDisk(int diskId) const;
    // Deletes the first disk with the id; false whether or not one was found.
    bool DeleteDisk(int diskId);

    // Cut to 255 bytes at a whole UTF-8 character; null changes nothing.
    void SetName(const char *text);
    const char *GetName() const { return m_name; }
    const char *GetPath() const { return m_path; }
    int GetPacketTime() const { return m_packetTime; }
    void SetPacketTime(int value) { m_packetTime = value; }
    bool GetCover() const { return m_cover; }
    void SetCover(bool value) { m_cover = value; }
    int GetLinkPacketTime() const { return m_linkPacketTime; }
    void SetLinkPacketTime(int value) { m_linkPacketTime = value; }
    int GetReserveTime() const { return m_reserveTime; }

private:
    std::vector<std::unique_ptr<CXmlBackupChannel>> m_channels;
    WalkCursor m_channelCursor;
    char m_path[256];
    bool m_fileKept = false; // the file at m_path is there but did not load
    int m_packetTime = 15;
    bool m_cover = false;
    int m_linkPacketTime = 1;
    int m_reserveTime = 5;
    char m_name[256];
    std::vector<std::unique_ptr<CXmlBackupDisk>> m_disks;
    WalkCursor m_diskCursor;
};

#endif
