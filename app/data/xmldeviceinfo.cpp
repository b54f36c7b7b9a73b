/*
 * Holds the device list as a TinyXML document of devices and nested groups, edits it in place, and
 * lets a background thread write it out. Edits run under m_docMutex and keep the lookup index and
 * the two walk cursors in step with the elements. MarkChangedLocked flags a change, SaveLoop calls
 * SaveTick, and SaveTick decides when SaveNow runs. Load also records what was read and whether
 * the file must be kept, which the save needs. Where both are needed, m_writeMutex is taken before
 * m_docMutex.
 */
#include "xmldeviceinfo.h"

#include "devicelistnames.h"
#include "filesavelock.h"

#include "core/mythread.h"
#include "storedfile.h"
#include "xmlfilesave.h"
#include "xmlstore.h"

#include <tinyxml.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <set>
#include <unistd.h>

namespace {

using namespace DeviceListNames;

// Numbers are read by the atol rules; strtol keeps that and stays defined
// for out-of-range text.
long ReadNumber(const char *text)
{
    return std::strtol(text, nullptr, 10);
}

using XmlStore::SetSigned;
using XmlStore::SetUnsigned;

// The port comes last, so an address with colons of its own still gives a distinct key; "host" and
// 8000 give "host:8000".
std::string AddressKey(const char *address, int port)
{
    std::string key(address);
    key += ':';
    key += std::to_string(port);
    return key;
}

void CountUp(std::unordered_map<std::string, int> &map, const std::string &key)
{
    ++map[key];
}

// Values are counted because devices may share them: with two devices named "Gate", removing one
// leaves a count of 1 and the name is still found. An entry that reaches 0 is erased, since the
// lookups test only whether the key is there.
void CountDown(std::unordered_map<std::string, int> &map, const std::string &key)
{
    auto it = map.find(key);
    if (it != map.end() && --it->second <= 0)
        map.erase(it);
}

} // namespace

// Lookup tables over the Device elements that read successfully, so that the
// per-device tests do not walk the whole document. Built on first use after
// any change that moves or drops many elements, kept up to date otherwise.
struct XMLDeviceInfo::ElementIndex
{
    // While this is false the maps are empty, and IndexAdd and IndexRemove do nothing; Index
    // rebuilds them on the next lookup.
    bool valid = false;
    // A file may give one id to several devices, hence a list for each id; FindDeviceElement takes
    // its first entry.
    std::unordered_map<uint32_t, std::vector<TiXmlElement *>> byId; // document order
    std::unordered_map<std::string, int> addressPort;
    std::unordered_map<std::string, int> mac;
    std::unordered_map<std::string, int> name;

    void Reset()
    {
        valid = false;
        byId.clear();
        addressPort.clear();
        mac.clear();
        name.clear();
    }
};

XMLDeviceInfo::XMLDeviceInfo()
    : m_index(new ElementIndex)
{
}

XMLDeviceInfo::~XMLDeviceInfo()
{
    // The owner has stopped the thread; this only covers an owner that forgot.
    StopSaveThread();
}

void XMLDeviceInfo::SetFullRecord(bool full)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    // The mode decides which elements ReadDevice accepts: the short form needs only an ID, the
    // full one the numeric attributes as well. An index built in the other mode could therefore
    // hold the wrong set of devices.
    if (m_fullRecord != full)
        InvalidateIndex();
    m_fullRecord = full;
}

bool XMLDeviceInfo::IsFullRecord() const
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    return m_fullRecord;
}

// Drops everything tied to the earlier document, reads the file, then records what the save needs.
// After -102 the document is empty but usable: m_path is already the new path, and
// StartDocumentLocked begins the list afresh at the next add.
int XMLDeviceInfo::Load(const char *path)
{
    if (!path)
        return -101;
    // No save of the earlier document may still be writing meanwhile.
    std::lock_guard<std::mutex> writing(m_writeMutex);
    std::lock_guard<std::mutex> lock(m_docMutex);
    m_path = path;
    if (!m_doc)
        m_doc.reset(new TiXmlDocument);
    // Parsing replaces every element, so nothing may point into the old ones.
    m_deviceCursor = nullptr;
    m_groupCursor = nullptr;
    InvalidateIndex();
    // -1 means the highest id is not known, so TakeIdLocked scans the new document once before it
    // hands out an id.
    m_maxIdInUse = -1;
    // Changes of the document read before belong to it, not to this file.
    m_bInfoChange = false;
    m_saveSoon = false;
    m_tickCount = 0;
    m_keepFile = false;
    m_keepOriginal = false;
    m_notWhole = false;
    m_refusedError = 0;
    m_refused = Printed();
    m_base = DeviceListBase();
    m_keptChange = false;
    {
        // Another copy's save writes its temporary file while it holds the
        // list's lock: only while no save holds it is such a file left over.
        FileSaveLock listLock;
        if (listLock.Take(m_path, 0) != FileSaveLock::Result::Busy)
            RemoveStaleSaveFiles(m_path);
    }
    // A document of elements none of which is the store's (another file
    // under this name) is as unreadable to it as a broken one.
    const auto foreign = [](const TiXmlDocument &doc) {
        // An empty document is not foreign. The three parts of the list stand side by side at the
        // top of the document, and finding one of them is enough.
        if (!doc.RootElement())
            return false;
        for (const char *name : {kGlobalID, kDeviceInfo, kOrgInfo}) {
            if (doc.FirstChildElement(name))
                return false;
        }
        return true;
    };
    std::string from;
    bool whole = true;
    // Taken before the read, so that a write landing during it shows as a difference from the
    // stamp taken afterwards.
    const FileStamp before = StampOf(m_path);
    // A list cut short loads what comes before the cut (not read whole).
    if (!LoadXmlDocument(m_doc.get(), m_path, &from, &whole, true) || foreign(*m_doc)) {
        m_doc->Clear();
        // A file that is there but does not read is the user's data all the
        // same: it is never saved over.
        m_keepFile = StoredFileExists(m_path);
        // No file: another program's first one is merged in by the save.
        m_base.known = !m_keepFile && !before.exists;
        return -102;
    }
    // What was read, for the save to see what another program changed since.
    // A file changed while it was read is read again at the save.
    TakeBaseOf(*m_doc, &m_base);
    m_base.stamp = before;
    // No file has the size -1, so the remembered stamp cannot equal one taken from the file later.
    if (StampOf(m_path) != before)
        m_base.stamp.size = -1;
    // Names read from another encoding, or bytes that read as no character,
    // are written back as UTF-8: the file as it is stays beside itself once
    // something is to be written.
    m_keepOriginal = !from.empty();
    // What the reader left out of the file (a declaration that ran on into
    // the list) is the user's all the same: the list holds what could be
    // read, and the file is kept, as one that did not load, before its
    // first changed write.
    m_notWhole = !whole;
    return 0;
}

bool XMLDeviceInfo::IsFileKept() const
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    return m_keepFile;
}

bool XMLDeviceInfo::IsReadInPart() const
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    return m_notWhole;
}

// Makes a list that was read in part usable: it ensures a root group and moves devices whose group
// is not there into it. With a root group 0 and one other group 3, a device with OrgID 5 gets
// OrgID 0. The result is the number of devices moved; it is also 0 when the list was read whole,
// in short record mode, or when the root group lacks its ids. The move does not set m_bInfoChange,
// so it does not by itself make SaveTick write.
int XMLDeviceInfo::UsePartRead(const char *rootName)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    if (!m_notWhole || !m_fullRecord || !m_doc)
        return 0;
    TiXmlElement *orgs = OrgInfoElement();
    TiXmlElement *root = orgs ? orgs->FirstChildElement(kOrg) : nullptr;
    GroupEntry rootGroup;
    if (root && ReadGroup(root, &rootGroup) != 0)
        return 0; // a root without ids: nothing to put devices in
    if (!root) {
        StartDocumentLocked();
        if (!orgs) {
            orgs = new TiXmlElement(kOrgInfo);
            m_doc->LinkEndChild(orgs);
        }
        rootGroup.ID = 0;
        rootGroup.ParentID = 0;
        rootGroup.SetName(rootName ? rootName : "");
        root = new TiXmlElement(kOrg);
        WriteGroup(root, &rootGroup);
        orgs->LinkEndChild(root);
    }
    // CollectGroupIds lists only what lies below the element it is given, so the root's own id has
    // to be put in first.
    std::vector<int> ids{rootGroup.ID};
    CollectGroupIds(root, &ids);
    const std::set<int> groups(ids.begin(), ids.end());
    int moved = 0;
    TiXmlElement *devices = DeviceInfoElement();
    for (TiXmlElement *el = devices ? devices->FirstChildElement(kDevice) : nullptr; el;
         el = el->NextSiblingElement(kDevice)) {
        const char *org = el->Attribute("OrgID");
        if (org && groups.count(static_cast<int32_t>(ReadNumber(org))))
            continue;
        SetUnsigned(el, "OrgID", static_cast<uint32_t>(rootGroup.ID));
        ++moved;
    }
    // OrgID is one of the attributes ReadDevice requires, so a device that lacked it may have
    // become readable and now belongs in the index.
    if (moved)
        InvalidateIndex();
    return moved;
}

void XMLDeviceInfo::SetPath(const char *path)
{
    std::lock_guard<std::mutex> writing(m_writeMutex);
    std::lock_guard<std::mutex> lock(m_docMutex);
    const std::string next = path ? path : "";
    // Nothing was read from another file: the first save writes the list.
    if (next != m_path) {
        m_base = DeviceListBase();
        m_refusedError = 0;
        m_refused = Printed();
    }
    m_path = next;
}

std::string XMLDeviceInfo::Path() const
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    return m_path;
}

void XMLDeviceInfo::MarkChangedLocked()
{
    m_bInfoChange = true;
    ++m_changeCount;
}

// Makes the next SaveTick write at once instead of waiting until 30 ticks have passed.
void XMLDeviceInfo::SaveSoon()
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    m_saveSoon = true;
    MarkChangedLocked();
}

void XMLDeviceInfo::StartDocumentLocked()
{
    if (!m_doc)
        m_doc.reset(new TiXmlDocument);
    // A fresh document (also the empty one a failed load leaves) begins with
    // the declaration and the next id.
    if (!m_doc->FirstChild()) {
        m_doc->LinkEndChild(new TiXmlDeclaration("1.0", "UTF-8", ""));
        TiXmlElement *global = new TiXmlElement(kGlobalID);
        SetSigned(global, "ID", m_nextId);
        m_doc->LinkEndChild(global);
    }
}

TiXmlElement *XMLDeviceInfo::DeviceInfoElement() const
{
    return m_doc ? m_doc->FirstChildElement(kDeviceInfo) : nullptr;
}

TiXmlElement *XMLDeviceInfo::OrgInfoElement() const
{
    return m_doc ? m_doc->FirstChildElement(kOrgInfo) : nullptr;
}

void XMLDeviceInfo::SetGlobalID(int id)
{
    // m_doc must exist by now; AddDevice and AddGroup see to that by calling StartDocumentLocked
    // first.
    TiXmlElement *global = m_doc->FirstChildElement(kGlobalID);
    if (!global) {
        global = new TiXmlElement(kGlobalID);
        m_doc->LinkEndChild(global);
    }
    SetSigned(global, "ID", id);
}

// The id of a new device or group. A file whose GlobalID is missing or behind
// the ids in use must not hand out an id twice, so the next id is never below
// the highest id in use plus one.
int XMLDeviceInfo::TakeIdLocked(int requested)
{
    if (m_maxIdInUse < 0) {
        // Device ids are unsigned 32-bit values and group ids signed ones; long long holds both
        // and leaves room for the plus one below.
        long long highest = 0;
        if (TiXmlElement *devices = DeviceInfoElement()) {
            for (TiXmlElement *el = devices->FirstChildElement(kDevice); el; el = el->NextSiblingElement(kDevice)) {
                if (const char *id = el->Attribute("ID"))
                    highest = std::max<long long>(highest, static_cast<uint32_t>(ReadNumber(id)));
            }
        }
        // Groups nest, so they are walked with an explicit stack. A group without an ID adds
        // nothing to the maximum, but its sub-groups are still looked at.
        std::vector<TiXmlElement *> stack;
        if (TiXmlElement *orgs = OrgInfoElement())
            stack.push_back(orgs);
        while (!stack.empty()) {
            TiXmlElement *parent = stack.back();
            stack.pop_back();
            for (TiXmlElement *el = parent->FirstChildElement(kOrg); el; el = el->NextSiblingElement(kOrg)) {
                if (const char *id = el->Attribute("ID")) {
                    const int32_t value = static_cast<int32_t>(ReadNumber(id));
                    highest = std::max<long long>(highest, value);
                }
                stack.push_back(el);
            }
        }
        m_maxIdInUse = highest;
    }

    int id = requested;
    // 0 asks for a new id: with m_nextId at 5 and 9 the highest id in use, the result is 10 and
    // m_nextId becomes 11. Any other value is returned as it is, and a positive one at or above
    // m_nextId pushes that up: a request for 20 leaves 21.
    if (id == 0) {
        long long next = std::max<long long>(m_nextId, m_maxIdInUse + 1);
        if (next > 0x7fffffff)
            next = 0x7fffffff;
        id = static_cast<int>(next);
        m_nextId = id + 1;
    } else if (id > 0 && id >= m_nextId && id < 0x7fffffff) {
        m_nextId = id + 1;
    }
    // Deleting an element does not lower this value, so the id of a removed device or group still
    // counts as used.
    if (id > 0)
        m_maxIdInUse = std::max<long long>(m_maxIdInUse, id);
    return id;
}

// Appends the record as a new Device element and stores the id it received in *record. The element
// belongs to the document, and the change waits for a later SaveTick. Null comes back only for a
// null record.
TiXmlElement *XMLDeviceInfo::AddDevice(DEVICE_INFO *record)
{
    if (!record)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_docMutex);
    StartDocumentLocked();
    record->ID = static_cast<uint32_t>(TakeIdLocked(static_cast<int>(record->ID)));

    TiXmlElement *devices = DeviceInfoElement();
    const bool created = !devices;
    if (created)
        devices = new TiXmlElement(kDeviceInfo);
    TiXmlElement *el = new TiXmlElement(kDevice);
    WriteDevice(el, record);
    devices->LinkEndChild(el);
    if (created)
        m_doc->LinkEndChild(devices);
    // GlobalID is brought up to date with each add, so a later ReadGlobalID goes on from the same
    // number.
    SetGlobalID(m_nextId);
    // With no valid index there is nothing to update: the next rebuild reads the document and
    // finds the new element there.
    if (m_index->valid)
        IndexAdd(el);
    MarkChangedLocked();
    return el;
}

TiXmlElement *XMLDeviceInfo::ModifyDevice(int id, const DEVICE_INFO *record)
{
    if (!record)
        return nullptr;
    TiXmlElement *el = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_docMutex);
        el = FindDeviceElement(id);
        if (!el)
            return nullptr;
        // This has to come before WriteDevice, because IndexRemove reads the old address, MAC and
        // name from the element to know which counts to lower.
        IndexRemove(el);
        WriteDevice(el, record);
        if (record->ID == static_cast<uint32_t>(id))
            IndexAdd(el);
        else
            InvalidateIndex(); // the element moves to another id's list
        MarkChangedLocked();
    }
    // Unlike AddDevice and DeleteDevice, which leave the writing to SaveTick, this calls for a
    // save at once. It stands after the inner block so that m_docMutex is released first.
    SaveNow();
    return el;
}

int XMLDeviceInfo::DeleteDevice(int id)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *devices = DeviceInfoElement();
    if (!devices)
        return -1;
    // The search goes through the index, so a Device element that ReadDevice rejects is not found
    // and its id gives -1.
    TiXmlElement *el = FindDeviceElement(id);
    if (!el)
        return -1;
    RemoveDeviceElement(devices, el);
    MarkChangedLocked();
    return 0;
}

void XMLDeviceInfo::RemoveDeviceElement(TiXmlElement *parent, TiXmlElement *el)
{
    // The cursor names the device to be returned next, so it steps on while the element still
    // knows its sibling. IndexRemove needs the element's attributes too; RemoveChild frees the
    // element and must come last.
    if (m_deviceCursor == el)
        m_deviceCursor = el->NextSiblingElement(kDevice);
    IndexRemove(el);
    parent->RemoveChild(el);
}

TiXmlElement *XMLDeviceInfo::AddGroup(GroupEntry *group)
{
    if (!group)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_docMutex);
    // A file nested deeper than its reader takes would not load again.
    TiXmlElement *parent = OrgInfoElement() ? FindGroupElement(OrgInfoElement(), group->ParentID) : nullptr;
    // The parent itself is counted: for a group to be placed directly under the root group the
    // depth is 1, and with no parent found it is 0.
    int depth = 0;
    for (const TiXmlNode *n = parent; n && n->ToElement() && n->ValueStr() == kOrg; n = n->Parent())
        ++depth;
    if (depth >= kMaxGroupDepth)
        return nullptr;
    StartDocumentLocked();
    // An ID of 0 asks for a new one here, which is why the root group, whose id is 0, is made by
    // AddRootGroup instead.
    group->ID = TakeIdLocked(group->ID);

    TiXmlElement *orgs = OrgInfoElement();
    const bool created = !orgs;
    if (created) {
        orgs = new TiXmlElement(kOrgInfo);
        // The new OrgInfo element is linked only further down, so a GlobalID created here stands
        // before the groups in the file.
        if (!m_doc->FirstChildElement(kGlobalID))
            SetGlobalID(m_nextId);
    }
    // If no group has the id in ParentID, the new group goes to the top level, while its OrgID
    // attribute still holds the parent that was asked for.
    TiXmlElement *el = new TiXmlElement(kOrg);
    WriteGroup(el, group);
    (parent ? parent : orgs)->LinkEndChild(el);
    if (created)
        m_doc->LinkEndChild(orgs);
    SetGlobalID(m_nextId);
    MarkChangedLocked();
    return el;
}

// Creates the one top-level group with both ids 0, bypassing TakeIdLocked. If a top-level group is
// already there it returns null and changes nothing, neither the document nor *group.
TiXmlElement *XMLDeviceInfo::AddRootGroup(GroupEntry *group)
{
    if (!group)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *orgs = OrgInfoElement();
    if (orgs && orgs->FirstChildElement(kOrg))
        return nullptr;
    StartDocumentLocked();
    group->ID = 0;
    group->ParentID = 0;
    const bool created = !orgs;
    if (created)
        orgs = new TiXmlElement(kOrgInfo);
    TiXmlElement *el = new TiXmlElement(kOrg);
    WriteGroup(el, group);
    orgs->LinkEndChild(el);
    if (created)
        m_doc->LinkEndChild(orgs);
    MarkChangedLocked();
    return el;
}

// Rewrites the attributes in place. A different ParentID changes only the OrgID attribute; the
// element keeps its position in the tree, and that position is what the searches and walks follow.
TiXmlElement *XMLDeviceInfo::ModifyGroup(const GroupEntry *group)
{
    if (!group)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *orgs = OrgInfoElement();
    if (!orgs)
        return nullptr;
    TiXmlElement *el = FindGroupElement(orgs, group->ID);
    if (!el)
        return nullptr;
    WriteGroup(el, group);
    MarkChangedLocked();
    return el;
}

// Deletes the groups below id, and with removeItself the group too, along with the devices of all
// of them. The group's own devices go in either case: for group 2 with sub-groups 5 and 6, devices
// with OrgID 2, 5 or 6 are removed. The descendant ids are collected first, because they cannot be
// read once the elements are gone. An unknown id also gives 0.
int XMLDeviceInfo::DeleteGroup(int id, bool removeItself)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *orgs = OrgInfoElement();
    if (!orgs)
        return 0;

    // Only sub-groups that read carry an id of their own; one without a
    // readable ID must not take the devices of group 0 with it.
    std::vector<int> descendants;
    if (TiXmlElement *start = FindGroupElement(orgs, id))
        CollectGroupIds(start, &descendants);

    if (TiXmlElement *el = FindGroupElement(orgs, id)) {
        if (removeItself) {
            // The group walk may stand on this element or inside it, so the cursor is dropped
            // before RemoveChild frees the whole subtree.
            ForgetElementsBelow(el);
            el->Parent()->RemoveChild(el);
        } else {
            // The direct sub-group elements themselves, not a new search by
            // id: a sub-group without a readable ID must not lead elsewhere.
            TiXmlElement *child = el->FirstChildElement(kOrg);
            while (child) {
                // Read before the removal, since the child is freed by it.
                TiXmlElement *next = child->NextSiblingElement(kOrg);
                ForgetElementsBelow(child);
                el->RemoveChild(child);
                child = next;
            }
        }
    }

    DeleteGroupDevices(id);
    for (int descendant : descendants)
        DeleteGroupDevices(descendant);
    MarkChangedLocked();
    return 0;
}

// Climbs from the cursor through its parents and drops the cursor if it meets el, which itself
// counts as a match. A walk that was under way then ends: GetNextGroup returns -1.
void XMLDeviceInfo::ForgetElementsBelow(TiXmlElement *el)
{
    if (!m_groupCursor)
        return;
    for (TiXmlNode *node = m_groupCursor; node; node = node->Parent()) {
        if (node == el) {
            m_groupCursor = nullptr;
            return;
        }
    }
}

// Goes through the elements themselves and not the index, so devices that ReadDevice would reject
// are removed as well if their OrgID matches. Devices without OrgID stay.
void XMLDeviceInfo::DeleteGroupDevices(int groupId)
{
    TiXmlElement *devices = DeviceInfoElement();
    if (!devices)
        return;
    TiXmlElement *el = devices->FirstChildElement(kDevice);
    while (el) {
        TiXmlElement *next = el->NextSiblingElement(kDevice);
        const char *org = el->Attribute("OrgID");
        if (org && static_cast<int32_t>(ReadNumber(org)) == groupId)
            RemoveDeviceElement(devices, el);
        el = next;
    }
}

int XMLDeviceInfo::GetDeviceRecord(int id, DEVICE_INFO *record)
{
    if (!record)
        return -1;
    std::lock_guard<std::mutex> lock(m_docMutex);
    const TiXmlElement *el = FindDeviceElement(id);
    return el ? ReadDevice(el, record) : -1;
}

int XMLDeviceInfo::GetGroupRecord(int id, GroupEntry *group)
{
    if (!group)
        return -1;
    std::lock_guard<std::mutex> lock(m_docMutex);
    // FindGroupElement accepts a null start, so a list without groups simply gives -1.
    const TiXmlElement *el = FindGroupElement(OrgInfoElement(), id);
    return el ? ReadGroup(el, group) : -1;
}

int XMLDeviceInfo::GetFirstDevice(DEVICE_INFO *record)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *devices = DeviceInfoElement();
    TiXmlElement *el = devices ? devices->FirstChildElement(kDevice) : nullptr;
    if (!el) {
        m_deviceCursor = nullptr;
        return -1;
    }
    if (record)
        ReadDevice(el, record);
    // The cursor already points at the following device, so a caller may delete the one just
    // returned and go on. A null record moves the walk along without reading anything.
    m_deviceCursor = el->NextSiblingElement(kDevice);
    return 0;
}

int XMLDeviceInfo::GetNextDevice(DEVICE_INFO *record)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *el = m_deviceCursor;
    if (!el)
        return -1;
    if (record)
        ReadDevice(el, record);
    m_deviceCursor = el->NextSiblingElement(kDevice);
    return 0;
}

// This walk covers only the groups directly at the top level; GetChildGroups is the way to the
// nested ones.
int XMLDeviceInfo::GetFirstGroup(GroupEntry *group)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *orgs = OrgInfoElement();
    TiXmlElement *el = orgs ? orgs->FirstChildElement(kOrg) : nullptr;
    if (!el) {
        m_groupCursor = nullptr;
        return -1;
    }
    if (group)
        ReadGroup(el, group);
    m_groupCursor = el->NextSiblingElement(kOrg);
    return 0;
}

int XMLDeviceInfo::GetNextGroup(GroupEntry *group)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *el = m_groupCursor;
    if (!el)
        return -1;
    if (group)
        ReadGroup(el, group);
    m_groupCursor = el->NextSiblingElement(kOrg);
    return 0;
}

// Appends to *out without clearing it; with recursive set, each group comes before its own
// sub-groups. The result is 0 for an unknown id as well, so only the list tells whether anything
// was found.
int XMLDeviceInfo::GetChildGroups(int id, std::vector<GroupEntry> *out, bool recursive)
{
    if (!out)
        return 0;
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *orgs = OrgInfoElement();
    if (!orgs)
        return 0;
    if (TiXmlElement *el = FindGroupElement(orgs, id))
        ListGroups(el, out, recursive);
    return 0;
}

// Also takes the file's number over into m_nextId, which Load leaves alone, so it belongs after
// Load. A number that lags behind is made up for in TakeIdLocked: with GlobalID 3 and 8 the
// highest id in use, the next new id is 9.
int XMLDeviceInfo::ReadGlobalID(int *out)
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *global = m_doc ? m_doc->FirstChildElement(kGlobalID) : nullptr;
    if (!global)
        return -1;
    const char *id = global->Attribute("ID");
    if (!id)
        return -401;
    m_nextId = static_cast<int>(ReadNumber(id));
    if (out)
        *out = m_nextId;
    return 0;
}

// Like HasMac and HasDeviceName, this may have to rebuild the index first, so it needs m_docMutex
// although it only asks a question. The text must match exactly.
bool XMLDeviceInfo::HasAddressPort(const char *address, int port)
{
    if (!address)
        return false;
    std::lock_guard<std::mutex> lock(m_docMutex);
    const ElementIndex &index = Index();
    return index.addressPort.count(AddressKey(address, port)) != 0;
}

bool XMLDeviceInfo::HasMac(const char *mac)
{
    if (!mac)
        return false;
    std::lock_guard<std::mutex> lock(m_docMutex);
    return Index().mac.count(mac) != 0;
}

bool XMLDeviceInfo::HasDeviceName(const char *name)
{
    if (!name)
        return false;
    std::lock_guard<std::mutex> lock(m_docMutex);
    return Index().name.count(name) != 0;
}

// Empties the document and everything that points into it, but keeps the path and the flags about
// the file. No change is marked, so clearing alone does not get an empty list written.
void XMLDeviceInfo::Clear()
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    if (m_doc)
        m_doc->Clear();
    m_deviceCursor = nullptr;
    m_groupCursor = nullptr;
    InvalidateIndex();
    m_maxIdInUse = -1;
}

// One step of the save thread. A plain change is written on the 30th tick that finds it waiting,
// one marked by SaveSoon on the first: with a tick of 1000 ms, a single AddDevice is written after
// about 30 seconds. The value 1 makes SaveLoop wait for the next tick, while 0 sends it round
// again at once.
int XMLDeviceInfo::SaveTick()
{
    TakeFileChange();
    bool soon = false;
    {
        std::lock_guard<std::mutex> lock(m_docMutex);
        if (!m_bInfoChange)
            return 1;
        soon = m_saveSoon;
        if (!soon && ++m_tickCount < 30)
            return 1;
        m_tickCount = 0;
    }
    const int result = SaveNow();
    // After a save asked for by SaveSoon the loop waits a tick, whatever SaveNow returned.
    return soon ? 1 : result;
}

void XMLDeviceInfo::StartSaveThread()
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    if (m_threadRunning)
        return;
    if (!m_thread)
        m_thread.reset(new CMyThread);
    // Cleared before the thread starts: SaveLoop would otherwise find the value left by an earlier
    // StopSaveThread and return at once.
    m_stop = false;
    m_threadRunning = true;
    m_thread->SetThreadFunc(&XMLDeviceInfo::SaveThreadProc, this);
    m_thread->start(QThread::InheritPriority);
}

// Asks the loop to end and waits until it has. A save under way is finished first, but changes
// still waiting are not written here; HasUnsavedChanges tells whether there are some. It may be
// called when no thread was ever started.
int XMLDeviceInfo::StopSaveThread()
{
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        // Set under the lock that SaveLoop holds from testing its condition until it sleeps, so
        // the wake-up cannot fall between the two.
        m_stop = true;
    }
    m_threadCv.notify_all();
    // The lock is not held during this wait, because SaveLoop needs it to see m_stop and leave.
    if (m_thread)
        m_thread->wait();
    // Taking the lock after the loop's last unlock orders its writes before ours.
    std::lock_guard<std::mutex> lock(m_threadMutex);
    m_threadRunning = false;
    return 0;
}

bool XMLDeviceInfo::IsSaveThreadRunning() const
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    return m_threadRunning;
}

void XMLDeviceInfo::SetTickInterval(int ms)
{
    std::lock_guard<std::mutex> lock(m_threadMutex);
    // An interval of 0 or less would make the loop spin without pause, so 1 ms is the least. A
    // wait that has already begun keeps the old length.
    m_tickMs = ms > 0 ? ms : 1;
}

bool XMLDeviceInfo::HasUnsavedChanges() const
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    return m_bInfoChange;
}

int XMLDeviceInfo::NextId() const
{
    std::lock_guard<std::mutex> lock(m_docMutex);
    return m_nextId;
}

int XMLDeviceInfo::SaveThreadProc(void *arg)
{
    static_cast<XMLDeviceInfo *>(arg)->SaveLoop();
    return 0;
}

void XMLDeviceInfo::LookAtFileSoon()
{
    {
        std::lock_guard<std::mutex> lock(m_threadMutex);
        // The flag stays set until SaveLoop picks it up, so a request that arrives while a save is
        // running is not lost: the loop skips its wait and looks again.
        m_lookSoon = true;
    }
    m_threadCv.notify_all();
}

// m_threadMutex is held only while the flags are read and during the wait, which releases it. It
// is unlocked around the work itself, so StopSaveThread and LookAtFileSoon can set their flags
// while a save is running.
void XMLDeviceInfo::SaveLoop()
{
    std::unique_lock<std::mutex> lock(m_threadMutex);
    while (!m_stop) {
        const bool look = m_lookSoon;
        // Cleared before the work begins, so that a request made meanwhile sets it again and is
        // answered in the next round.
        m_lookSoon = false;
        lock.unlock();
        // Woken by another program's save while a change of ours waits: ours is written now, merged with theirs,
        // not a tick later (the other program would see it late, and this one show theirs late).
        const int result = look && TakeFileChange() != 2 ? 1 : SaveTick();
        lock.lock();
        if (result != 0 && !m_stop && !m_lookSoon)
            m_threadCv.wait_for(lock, std::chrono::milliseconds(m_tickMs), [this] { return m_stop || m_lookSoon; });
    }
}

// Returns -401 when the ID is missing or, for full records, any of the numeric attributes. Text
// attributes may be absent and read as empty. A record that fails may already be partly filled, so
// its fields count only after a result of 0.
int XMLDeviceInfo::ReadDevice(const TiXmlElement *el, DEVICE_INFO *record) const
{
    const char *id = el->Attribute("ID");
    if (!id)
        return -401;
    record->ID = static_cast<uint32_t>(ReadNumber(id));
    if (!m_fullRecord) {
        record->RefCount = 0;
        return 0;
    }

    auto number = [el](const char *name, long *value) {
        const char *text = el->Attribute(name);
        if (!text)
            return false;
        *value = ReadNumber(text);
        return true;
    };
    auto text = [el](const char *name) {
        const char *value = el->Attribute(name);
        return value ? value : "";
    };

    long bIp, value, devFac, devType;
    if (!number("bIp", &bIp))
        return -401;
    const char *devName = text("DevName");
    const char *adress = text("Adress");
    const char *mac = text("MAC");
    if (!number("Port", &value))
        return -401;
    record->Port = static_cast<int32_t>(value);
    const char *userName = text("UserName");
    const char *passWord = text("PassWord");
    if (!number("TotalChannel", &value))
        return -401;
    record->TotalChannel = static_cast<int32_t>(value);
    if (!number("DigitChannel", &value))
        return -401;
    record->DigitChannel = static_cast<int32_t>(value);
    if (!number("AlarmChannel", &value))
        return -401;
    record->AlarmChannel = static_cast<int32_t>(value);
    if (!number("DevFac", &devFac) || !number("DevType", &devType))
        return -401;
    if (!number("OrgID", &value))
        return -401;
    record->OrgID = static_cast<int32_t>(value);

    record->bIp = static_cast<int32_t>(bIp);
    record->DevFac = static_cast<int32_t>(devFac);
    record->DevType = static_cast<int32_t>(devType);
    DEVICE_INFO::SetText(record->DevName, sizeof(record->DevName), devName);
    DEVICE_INFO::SetText(record->Adress, sizeof(record->Adress), adress);
    DEVICE_INFO::SetText(record->MAC, sizeof(record->MAC), mac);
    DEVICE_INFO::SetText(record->UserName, sizeof(record->UserName), userName);
    DEVICE_INFO::SetText(record->PassWord, sizeof(record->PassWord), passWord);
    record->RefCount = 0;
    return 0;
}

void XMLDeviceInfo::WriteDevice(TiXmlElement *el, const DEVICE_INFO *record) const
{
    // Text fields are read only up to their width, in case a caller left
    // one without its terminating NUL, and lose what XML 1.0 cannot hold.
    auto text = XmlStore::XmlText;

    SetUnsigned(el, "ID", record->ID);
    // In the short form the ID is the only attribute written; any others the element has stay as
    // they are.
    if (!m_fullRecord)
        return;
    SetSigned(el, "bIp", record->bIp);
    el->SetAttribute("MAC", text(record->MAC, sizeof(record->MAC)).c_str());
    el->SetAttribute("DevName", text(record->DevName, sizeof(record->DevName)).c_str());
    el->SetAttribute("Adress", text(record->Adress, sizeof(record->Adress)).c_str());
    SetUnsigned(el, "Port", static_cast<uint32_t>(record->Port));
    el->SetAttribute("UserName", text(record->UserName, sizeof(record->UserName)).c_str());
    el->SetAttribute("PassWord", text(record->PassWord, sizeof(record->PassWord)).c_str());
    SetSigned(el, "TotalChannel", record->TotalChannel);
    SetSigned(el, "DigitChannel", record->DigitChannel);
    SetSigned(el, "AlarmChannel", record->AlarmChannel);
    SetSigned(el, "DevFac", record->DevFac);
    SetSigned(el, "DevType", record->DevType);
    // Written unsigned but read back into a signed 32-bit field: an OrgID of -1 goes out as
    // 4294967295 and, where long has 64 bits, comes back as -1.
    SetUnsigned(el, "OrgID", static_cast<uint32_t>(record->OrgID));
}

// A group needs both its own ID and its parent's OrgID to count as readable; a missing OrgName
// only gives an empty name.
int XMLDeviceInfo::ReadGroup(const TiXmlElement *el, GroupEntry *group)
{
    const char *id = el->Attribute("ID");
    if (!id)
        return -401;
    group->ID = static_cast<int32_t>(ReadNumber(id));
    const char *parent = el->Attribute("OrgID");
    if (!parent)
        return -401;
    group->ParentID = static_cast<int32_t>(ReadNumber(parent));
    group->SetName(el->Attribute("OrgName") ? el->Attribute("OrgName") : "");
    return 0;
}

void XMLDeviceInfo::WriteGroup(TiXmlElement *el, const GroupEntry *group)
{
    SetUnsigned(el, "ID", static_cast<uint32_t>(group->ID));
    SetUnsigned(el, "OrgID", static_cast<uint32_t>(group->ParentID));
    el->SetAttribute("OrgName", XmlStore::XmlText(group->Name, sizeof(group->Name)).c_str());
}

// Call with m_docMutex held, as it may rebuild the index. The id is looked up as an unsigned
// value, the way device records keep it.
TiXmlElement *XMLDeviceInfo::FindDeviceElement(int id)
{
    const ElementIndex &index = Index();
    auto it = index.byId.find(static_cast<uint32_t>(id));
    if (it == index.byId.end() || it->second.empty())
        return nullptr;
    return it->second.front();
}

// Takes m_docMutex itself, so a caller must not hold it. The elements are compared directly and
// not through the index, so a device that ReadDevice rejects can be found too; the first match in
// document order wins.
TiXmlElement *XMLDeviceInfo::FindDeviceElementByAddress(const char *address)
{
    if (!address)
        return nullptr;
    std::lock_guard<std::mutex> lock(m_docMutex);
    TiXmlElement *info = DeviceInfoElement();
    for (TiXmlElement *el = info ? info->FirstChildElement(kDevice) : nullptr; el; el = el->NextSiblingElement(kDevice)) {
        const char *value = el->Attribute("Adress");
        if (value && std::strcmp(value, address) == 0)
            return el;
    }
    return nullptr;
}

// Searches depth first in document order; start itself is not tested. A group without readable ids
// is passed over together with everything below it.
TiXmlElement *XMLDeviceInfo::FindGroupElement(TiXmlElement *start, int id) const
{
    if (!start)
        return nullptr;
    for (TiXmlElement *el = start->FirstChildElement(kOrg); el; el = el->NextSiblingElement(kOrg)) {
        GroupEntry group;
        if (ReadGroup(el, &group) != 0)
            continue;
        if (group.ID == id)
            return el;
        if (TiXmlElement *found = FindGroupElement(el, id))
            return found;
    }
    return nullptr;
}

void XMLDeviceInfo::ListGroups(TiXmlElement *parent, std::vector<GroupEntry> *out, bool recursive) const
{
    for (TiXmlElement *el = parent->FirstChildElement(kOrg); el; el = el->NextSiblingElement(kOrg)) {
        GroupEntry group;
        ReadGroup(el, &group);
        out->push_back(group);
        if (recursive)
            ListGroups(el, out, true);
    }
}

// Unlike FindGroupElement, this also goes below a group whose ids do not read; only that group's
// own id is left out. The ids are appended, so what the caller put in the list before stays.
void XMLDeviceInfo::CollectGroupIds(TiXmlElement *parent, std::vector<int> *ids) const
{
    for (TiXmlElement *el = parent->FirstChildElement(kOrg); el; el = el->NextSiblingElement(kOrg)) {
        GroupEntry group;
        if (ReadGroup(el, &group) == 0)
            ids->push_back(group.ID);
        CollectGroupIds(el, ids);
    }
}

XMLDeviceInfo::ElementIndex &XMLDeviceInfo::Index()
{
    ElementIndex &index = *m_index;
    if (index.valid)
        return index;
    index.Reset();
    // Set before the loop, because IndexAdd does nothing while the index is not valid.
    index.valid = true;
    if (TiXmlElement *devices = DeviceInfoElement()) {
        for (TiXmlElement *el = devices->FirstChildElement(kDevice); el; el = el->NextSiblingElement(kDevice))
            IndexAdd(el);
    }
    return index;
}

void XMLDeviceInfo::InvalidateIndex()
{
    m_index->Reset();
}

void XMLDeviceInfo::IndexAdd(TiXmlElement *el)
{
    ElementIndex &index = *m_index;
    if (!index.valid)
        return;
    DEVICE_INFO record;
    // For short records ReadDevice sets only ID and RefCount. Clearing gives the other fields the
    // same values each time, so IndexRemove later builds the same keys that were counted here.
    record.Clear();
    if (ReadDevice(el, &record) != 0)
        return;
    index.byId[record.ID].push_back(el);
    CountUp(index.addressPort, AddressKey(record.Adress, record.Port));
    CountUp(index.mac, record.MAC);
    CountUp(index.name, record.DevName);
}

// Must run while the element still carries the attributes it was indexed with. An element that
// does not read was never added, so there is nothing to take back.
void XMLDeviceInfo::IndexRemove(TiXmlElement *el)
{
    ElementIndex &index = *m_index;
    if (!index.valid)
        return;
    DEVICE_INFO record;
    record.Clear();
    if (ReadDevice(el, &record) != 0)
        return;
    auto it = index.byId.find(record.ID);
    if (it != index.byId.end()) {
        auto &list = it->second;
        // Only this element leaves the list, and other devices with the same id can still be
        // found. A list that becomes empty is dropped with its id.
        list.erase(std::remove(list.begin(), list.end(), el), list.end());
        if (list.empty())
            index.byId.erase(it);
    }
    CountDown(index.addressPort, AddressKey(record.Adress, record.Port));
    CountDown(index.mac, record.MAC);
    CountDown(index.name, record.DevName);
}
