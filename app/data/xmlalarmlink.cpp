/*
 * Holds the alarm link settings in memory and converts them to and from an AlarmLink XML document.
 * Sources are filed under a text key made of device, channel and channel type, and each carries
 * links per alarm type with their policies; separate kind sets hold settings per alarm kind.
 * Loading parses the document into these records, saving builds a fresh document from them, and
 * both go through the same element names. The records belong to this object, so pointers handed
 * out last only until the record is replaced or removed. One stored cursor serves the walk over
 * the sources.
 */
#include "xmlalarmlink.h"

#include "xmlstore.h"

#include <tinyxml.h>

#include <cstdio>

namespace {

// The file lists types and kinds in this order.
const int kTypeOrder[] = {1, 3, 0, 2};

// These spellings are the file format, used for reading and writing alike: with one changed,
// elements in existing files would no longer be found. Any value other than 0, 1 or 2 gives
// VideoLost, so callers should pass only 0 to 3.
const char *TypeElement(int type)
{
    switch (type) {
    case 0: return "AlarmSensor";
    case 1: return "MotionDetecet";
    case 2: return "VideoShelter";
    default: return "VideoLost";
    }
}

// Returns 0, or -401 at the first attribute that cannot be read. The link is filled in place, so
// the values and policies read before a failure stay in it.
int ReadTypeLink(const TiXmlElement *el, AlarmTypeLink *link)
{
    if (!XmlStore::ReadShort(el, "AlarmRecord", &link->AlarmRecord) || !XmlStore::ReadShort(el, "TimeBefore", &link->TimeBefore)
        || !XmlStore::ReadShort(el, "TimeAfter", &link->TimeAfter) || !XmlStore::ReadShort(el, "Emap", &link->Emap)
        || !XmlStore::ReadShort(el, "Capture", &link->Capture) || !XmlStore::ReadShort(el, "Sound", &link->Sound))
        return -401;
    for (const TiXmlElement *p = el->FirstChildElement("Policy"); p; p = p->NextSiblingElement("Policy")) {
        // A policy joins the link only once all its attributes have been read; a bad one ends the
        // reading and is not added.
        AlarmLinkPolicy policy;
        if (!XmlStore::ReadInt(p, "DevID", &policy.DevID) || !XmlStore::ReadShort(p, "Channel", &policy.Channel)
            || !XmlStore::ReadShort(p, "window", &policy.window) || !XmlStore::ReadInt(p, "stayTime", &policy.stayTime)
            || !XmlStore::ReadShort(p, "Prepoint", &policy.Prepoint) || !XmlStore::ReadInt(p, "Decoder", &policy.Decoder)
            || !XmlStore::ReadShort(p, "DecoderChanner", &policy.DecoderChanner))
            return -401;
        link->AddPolicy(policy);
    }
    return 0;
}

// The caller gets an element nobody owns yet and has to link it into a document, which then frees
// it with its children.
TiXmlElement *BuildTypeLink(const AlarmTypeLink &link)
{
    TiXmlElement *el = new TiXmlElement(TypeElement(link.GetType()));
    XmlStore::SetSigned(el, "AlarmRecord", link.AlarmRecord);
    XmlStore::SetSigned(el, "TimeBefore", link.TimeBefore);
    XmlStore::SetSigned(el, "TimeAfter", link.TimeAfter);
    XmlStore::SetSigned(el, "Emap", link.Emap);
    XmlStore::SetSigned(el, "Capture", link.Capture);
    XmlStore::SetSigned(el, "Sound", link.Sound);
    for (const AlarmLinkPolicy &policy : link.Policies()) {
        TiXmlElement *p = new TiXmlElement("Policy");
        // The device id is written as its unsigned 32-bit pattern: -1 becomes 4294967295. Decoder
        // below is treated alike, and so is the id in SourceKey.
        XmlStore::SetUnsigned(p, "DevID", static_cast<uint32_t>(policy.DevID));
        XmlStore::SetSigned(p, "Channel", policy.Channel);
        XmlStore::SetSigned(p, "window", policy.window);
        XmlStore::SetSigned(p, "Prepoint", policy.Prepoint);
        XmlStore::SetSigned(p, "stayTime", policy.stayTime);
        XmlStore::SetUnsigned(p, "Decoder", static_cast<uint32_t>(policy.Decoder));
        XmlStore::SetSigned(p, "DecoderChanner", policy.DecoderChanner);
        el->LinkEndChild(p);
    }
    return el;
}

} // namespace

CXmlAlarmLink::CXmlAlarmLink() = default;

CXmlAlarmLink::~CXmlAlarmLink()
{
    ClearKindSets();
    ClearSources();
}

// For example, device -1, channel 65537 and channel type 1 give "4294967295:1:1", because the
// channel is cut to 16 bits. Every lookup, insertion and removal has to go through this function.
std::string CXmlAlarmLink::SourceKey(int devId, int channel, int channelType)
{
    // Built from the values as the source record holds them, so that a
    // source is always found under the key it was filed under.
    char buf[40];
    std::snprintf(buf, sizeof(buf), "%u:%d:%d", static_cast<uint32_t>(devId), static_cast<int16_t>(channel),
                  static_cast<int16_t>(channelType));
    return buf;
}

int CXmlAlarmLink::Load(const char *path)
{
    TiXmlDocument doc;
    const int read = XmlStore::ReadFile(path, &doc);
    if (read != 0)
        return read;
    // Emptied only after the file has been read, so that a failed read leaves the present sources
    // as they are.
    ClearSources();
    return ParseDocument(doc);
}

int CXmlAlarmLink::Save(const char *path) const
{
    TiXmlDocument doc;
    BuildDocument(&doc);
    return XmlStore::WriteFile(doc, path);
}

// Adds to what is already held and clears nothing itself. Returns -201 without the root element
// and -401 for an unreadable attribute; the records made before such a failure stay.
int CXmlAlarmLink::ParseDocument(const TiXmlDocument &doc)
{
    const TiXmlElement *root = doc.FirstChildElement("AlarmLink");
    if (!root)
        return -201;

    for (const TiXmlElement *dev = root->FirstChildElement("AlarmDevice"); dev;
         dev = dev->NextSiblingElement("AlarmDevice")) {
        int32_t devId = 0, channel = 0, channelType = 0;
        if (!XmlStore::ReadInt(dev, "DevID", &devId) || !XmlStore::ReadInt(dev, "Channel", &channel)
            || !XmlStore::ReadInt(dev, "ChannelType", &channelType))
            return -401;
        // A second AlarmDevice with the same key replaces the first, links included.
        AlarmLinkSource *source = NewSource(devId, channel, channelType);
        for (int type : kTypeOrder) {
            // Found by name, so the order of the elements in the file does not matter; of several
            // with one name the first counts.
            const TiXmlElement *el = dev->FirstChildElement(TypeElement(type));
            if (!el)
                continue;
            const int result = ReadTypeLink(el, source->AddAction(type));
            if (result != 0)
                return result;
        }
    }

    const TiXmlElement *set = root->FirstChildElement("AlarmSet");
    // A document without an AlarmSet is valid: the sources alone are loaded.
    if (!set)
        return 0;
    for (int kind : kTypeOrder) {
        const TiXmlElement *el = set->FirstChildElement(TypeElement(kind));
        if (!el)
            continue;
        AlarmKindSet *record = NewKindSet(kind);
        if (!XmlStore::ReadShort(el, "Enable", &record->Enable) || !XmlStore::ReadShort(el, "Sound", &record->Sound)
            || !XmlStore::ReadShort(el, "Capture", &record->Capture))
            return -401;
        // Unlike the attributes above, the sound path may be missing without failing the load.
        if (const char *soundPath = el->Attribute("SoundPath"))
            XmlStore::CopyText(record->SoundPath, sizeof(record->SoundPath), soundPath);
    }
    return 0;
}

// Writes kind sets 0 to 3 only, as listed in kTypeOrder; a set stored under another number stays
// in memory and is left out. AlarmSet is written even when it is empty.
int CXmlAlarmLink::BuildDocument(TiXmlDocument *doc) const
{
    XmlStore::AddDeclaration(doc);
    TiXmlElement *root = new TiXmlElement("AlarmLink");
    TiXmlElement *set = new TiXmlElement("AlarmSet");
    for (int kind : kTypeOrder) {
        const AlarmKindSet *record = GetKindSet(kind);
        if (!record)
            continue;
        TiXmlElement *el = new TiXmlElement(TypeElement(kind));
        XmlStore::SetSigned(el, "Enable", record->Enable);
        XmlStore::SetSigned(el, "Sound", record->Sound);
        XmlStore::SetSigned(el, "Capture", record->Capture);
        XmlStore::SetText(el, "SoundPath", record->SoundPath, sizeof(record->SoundPath));
        set->LinkEndChild(el);
    }
    root->LinkEndChild(set);

    for (const auto &entry : m_sources) {
        const AlarmLinkSource &source = *entry.second;
        TiXmlElement *dev = new TiXmlElement("AlarmDevice");
        XmlStore::SetUnsigned(dev, "DevID", static_cast<uint32_t>(source.GetDevID()));
        XmlStore::SetSigned(dev, "Channel", source.GetChannel());
        XmlStore::SetSigned(dev, "ChannelType", source.GetChannelType());
        for (int type : kTypeOrder) {
            if (const AlarmTypeLink *link = source.GetAction(type))
                dev->LinkEndChild(BuildTypeLink(*link));
        }
        root->LinkEndChild(dev);
    }
    // LinkEndChild hands ownership to the document, so nothing built here is deleted by hand.
    doc->LinkEndChild(root);
    return 0;
}

int CXmlAlarmLink::CopyFrom(const CXmlAlarmLink *other)
{
    if (!other)
        return -1;
    // Without this check, copying an object onto itself would clear the very records it is about
    // to copy.
    if (other == this)
        return 0;
    ClearSources();
    ClearKindSets();
    // Each source is cloned and filed under a key made from the copy, so the two objects share no
    // records.
    for (const auto &entry : other->m_sources) {
        if (AlarmLinkSource *copy = entry.second->Clone())
            m_sources[SourceKey(copy->GetDevID(), copy->GetChannel(), copy->GetChannelType())].reset(copy);
    }
    for (const auto &entry : other->m_kinds)
        m_kinds[entry.first].reset(new AlarmKindSet(*entry.second));
    return 0;
}

// The caller owns the returned object.
CXmlAlarmLink *CXmlAlarmLink::Clone() const
{
    CXmlAlarmLink *copy = new CXmlAlarmLink;
    if (copy->CopyFrom(this) < 0) {
        delete copy;
        return nullptr;
    }
    return copy;
}

bool CXmlAlarmLink::HasSource(int devId, int channel, int channelType) const
{
    return m_sources.count(SourceKey(devId, channel, channelType)) != 0;
}

AlarmLinkSource *CXmlAlarmLink::FindSource(int devId, int channel, int channelType) const
{
    const auto it = m_sources.find(SourceKey(devId, channel, channelType));
    return it == m_sources.end() ? nullptr : it->second.get();
}

// Replaces and frees any source already filed under the same key, so earlier pointers to that one
// become invalid.
AlarmLinkSource *CXmlAlarmLink::NewSource(int devId, int channel, int channelType)
{
    AlarmLinkSource *source = new AlarmLinkSource(devId, channel, channelType);
    m_sources[SourceKey(devId, channel, channelType)].reset(source);
    return source;
}

// Takes ownership of the source and frees a different one held under the same key.
void CXmlAlarmLink::AddSource(AlarmLinkSource *source)
{
    if (!source)
        return;
    std::unique_ptr<AlarmLinkSource> &slot =
        m_sources[SourceKey(source->GetDevID(), source->GetChannel(), source->GetChannelType())];
    // Resetting the slot to the pointer it already holds would delete the source and keep a
    // dangling pointer.
    if (slot.get() != source)
        slot.reset(source);
}

// The cursor is left alone: it remembers a key, not a position, so the source just visited may be
// deleted during a walk.
int CXmlAlarmLink::DeleteSource(int devId, int channel, int channelType)
{
    return m_sources.erase(SourceKey(devId, channel, channelType)) ? 0 : -1;
}

void CXmlAlarmLink::ClearSources()
{
    m_sources.clear();
    m_cursorValid = false;
}

AlarmLinkSource *CXmlAlarmLink::GetFirstSource()
{
    if (m_sources.empty()) {
        m_cursorValid = false;
        return nullptr;
    }
    const auto it = m_sources.begin();
    m_cursorValid = true;
    m_cursorKey = it->first;
    return it->second.get();
}

// Goes on with the first key after the remembered one, whether or not that source still exists.
// With "1:0:1" and "2:0:1" held, deleting "1:0:1" after visiting it still leads to "2:0:1". Once
// the end is reached, it returns null until GetFirstSource starts again.
AlarmLinkSource *CXmlAlarmLink::GetNextSource()
{
    if (!m_cursorValid)
        return nullptr;
    const auto it = m_sources.upper_bound(m_cursorKey);
    if (it == m_sources.end()) {
        m_cursorValid = false;
        return nullptr;
    }
    m_cursorKey = it->first;
    return it->second.get();
}

// A set already stored for the kind is freed and replaced by the new one.
AlarmKindSet *CXmlAlarmLink::NewKindSet(int kind)
{
    AlarmKindSet *record = new AlarmKindSet(kind);
    m_kinds[kind].reset(record);
    return record;
}

AlarmKindSet *CXmlAlarmLink::GetKindSet(int kind) const
{
    const auto it = m_kinds.find(kind);
    return it == m_kinds.end() ? nullptr : it->second.get();
}

// Returns 0 when a set was removed and -1 when there was none for that kind, as DeleteSource does
// for sources.
int CXmlAlarmLink::DeleteKindSet(int kind)
{
    return m_kinds.erase(kind) ? 0 : -1;
}

void CXmlAlarmLink::ClearKindSets()
{
    m_kinds.clear();
}
