#ifndef XMLBACKUPCHANNEL_H
#define XMLBACKUPCHANNEL_H

// One channel of the backup plan (a Channel element of backup.xml).
class CXmlBackupChannel
{
public:
    // The name is cut to 35 bytes at a whole UTF-8 character.
    CXmlBackupChannel(int devId, int channelNo, const char *name, int channelType);
    virtual ~CXmlBackupChannel();

    int GetChannelType() const { return m_channelType; }
    int GetDevID() const { return m_devId; }
    int GetChannelNo() const { return m_channelNo; }
    const char *GetName() const { return m_name; }

private:
    int m_channelType;
    int m_devId;
    int m_channelNo;
    char m_name[36];
};

#endif
