#ifndef XMLALARMLINK_H
#define XMLALARMLINK_H

#include "alarmkindset.h"
#include "alarmlinksource.h"

#include <map>
#include <memory>
#include <string>

class TiXmlDocument;

// The alarm-linkage rules of one user (alarmlink.xml): alarm sources with
// their type links and policies, and one settings record per alarm kind.
//
// Sources are filed under "device:channel:type" (device id unsigned, the
// channel and type as their 16-bit signed values) and walked and written in
// byte-wise order of that text. Types and kinds are written in the order
// 1, 3, 0, 2.
//
// No lock of its own: the data manager's live rules are used between
// LockAlarmLink and UnlockAlarmLink. Returned pointers stay owned by the
// store until their entry is deleted or replaced, or the store is cleared,
// copied over, loaded or destroyed.
//
// Results: 0, -1 null argument or nothing held, -101 null or empty path,
// -102 the file cannot be read, parsed or written (the store is unchanged),
// -201 no AlarmLink root (no sources left), -401 an attribute missing (what
// was read before stays).
class CXmlAlarmLink
{
public:
    CXmlAlarmLink();
    ~CXmlAlarmLink();
    CXmlAlarmLink(const CXmlAlarmLink &) = delete;
    CXmlAlarmLink &operator=(const CXmlAlarmLink &) = delete;

    int Load(const char *path);
    [[nodiscard]] int Save(const char *path) const;
    int ParseDocument(const TiXmlDocument &doc);
    int BuildDocument(TiXmlDocument *doc) const;

    int CopyFrom(const CXmlAlarmLink *other);
    CXmlAlarmLink *Clone() const;

    bool HasSource(int devId, int channel, int channelType) const;
    AlarmLinkSource *FindSource(int devId, int channel, int channelType) const;
    // An empty source under its key, in place of (and deleting) any held there.
    AlarmLinkSource *NewSource(int devId, int channel, int channelType);
    // Takes ownership of the source and files it under its own key; a
    // different source held there before is deleted.
    void AddSource(AlarmLinkSource *source);
    int DeleteSource(int devId, int channel, int channelType);
    void ClearSources();
    // Walk in key order. A caller may delete the source just returned and
    // go on with GetNextSource.
    AlarmLinkSource *GetFirstSource();
    AlarmLinkSource *GetNextSource();
    int SourceCount() const { return static_cast<int>(m_sources.size()); }

    AlarmKindSet *NewKindSet(int kind);
    AlarmKindSet *GetKindSet(int kind) const;
    int DeleteKindSet(int kind);
    void ClearKindSets();

    static std::string SourceKey(int devId, int channel, int channelType);

private:
    std::map<std::string, std::unique_ptr<AlarmLinkSource>> m_sources;
    std::map<int, std::unique_ptr<AlarmKindSet>> m_kinds;
    // The key of the source last returned by the walk; the next one is the
    // first key after it, so no removal leaves the cursor dangling.
    bool m_cursorValid = false;
    std::string m_cursorKey;
};

#endif
