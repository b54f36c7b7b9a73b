#ifndef SDKINFOREADER_H
#define SDKINFOREADER_H

#include "sdkentries.h"

#include <QString>

#include <functional>
#include <map>

class TiXmlDocument;
class TiXmlElement;

// Reads SDK/SDKInfo.xml: the adapters and play libraries, their factory codes, folders and companion files. An
// entry that lacks an attribute, names a missing companion file or (adapters) has a factory code outside the decode
// table is skipped and clears the all-accepted flag; the owner shows one prompt for all of them.
class CSdkInfoReader
{
public:
    // Receives every accepted adapter entry: the data store lists the makes from them.
    using NetSdkInfoSink = std::function<void(int fac, const char *info)>;

    CSdkInfoReader();
    virtual ~CSdkInfoReader();

    void Load(const QString &path);
    int ReadDocument(TiXmlDocument &document);
    int ReadNetSdkList(TiXmlElement *total);
    int ReadPlaySdkList(TiXmlElement *total);

    bool AllEntriesAccepted() const { return m_allAccepted; }
    const std::map<int, NetSdkEntry> &NetSdkList() const { return m_netSdkList; }
    const std::map<int, PlaySdkEntry> &PlaySdkList() const { return m_playSdkList; }
    QString ListPath() const { return m_listPath; }

    // Hands every adapter entry accepted so far to the sink, and later ones as they are read (the list is read
    // before the data store can take them, so they are given again when it asks).
    void SetNetSdkInfoSink(NetSdkInfoSink sink);

protected:
    QString SdkFolder() const;

    std::map<int, NetSdkEntry> m_netSdkList;
    std::map<int, PlaySdkEntry> m_playSdkList;
    QString m_listPath;
    bool m_allAccepted = true;

private:
    bool CompanionFilesExist(TiXmlElement *entry) const;
    bool LibraryExists(const char *path) const;

    NetSdkInfoSink m_netSdkInfoSink;
};

#endif
