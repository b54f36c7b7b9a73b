/*
 * Holds the values of one backup channel; the name is copied into the object, so the caller's text
 * may be freed afterwards.
 */
#include "xmlbackupchannel.h"

#include "xmlstore.h"

CXmlBackupChannel::CXmlBackupChannel(int devId, int channelNo, const char *name, int channelType)
    : m_channelType(channelType)
    , m_devId(devId)
    , m_channelNo(channelNo)
{
    XmlStore::CopyText(m_name, sizeof(m_name), name);
}

CXmlBackupChannel::~CXmlBackupChannel() = default;
