#ifndef XMLBACKUPDISK_H
#define XMLBACKUPDISK_H

// One disk of the backup plan (a Disk element of backup.xml).
class CXmlBackupDisk
{
public:
    explicit CXmlBackupDisk(int diskId)
        : m_diskId(diskId)
    {
    }
    virtual ~CXmlBackupDisk() = default;

    int GetDiskId() const { return m_diskId; }

private:
    int m_diskId;
};

#endif
