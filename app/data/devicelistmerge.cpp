#include "devicelistmerge.h"

#include "devicelistnames.h"

#include <tinyxml.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unordered_set>

namespace {

using namespace DeviceListNames;

uint64_t Fnv(const char *s, uint64_t h = 1469598103934665603ull)
{
    for (; *s; ++s) {
        h ^= static_cast<unsigned char>(*s);
        h *= 1099511628211ull;
    }
    return h;
}

uint64_t Mix(uint64_t x)
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdull;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ull;
    x ^= x >> 33;
    return x;
}

// An element's attributes, whatever their order: another program may write
// them in an order of its own without changing anything.
uint64_t AttributesHash(const TiXmlElement *el)
{
    uint64_t sum = 0;
    for (const TiXmlAttribute *a = el->FirstAttribute(); a; a = a->Next())
        sum += Mix(Fnv(a->Value(), Fnv("=", Fnv(a->Name()))));
    return sum;
}

// Ids are read as the store reads them (the atol rules, 32 bits).
bool IdOf(const TiXmlElement *el, uint32_t *id)
{
    const char *text = el ? el->Attribute("ID") : nullptr;
    if (!text)
        return false;
    *id = static_cast<uint32_t>(std::strtol(text, nullptr, 10));
    return true;
}

struct Element
{
    TiXmlElement *el = nullptr;
    uint64_t hash = 0;
    bool topLevel = true; // a group directly under OrgInfo
    uint32_t parent = 0;  // a group's enclosing group
};

// Every identified element of one kind, the first of each id, in document
// order (a group before the groups inside it).
struct Elements
{
    std::unordered_map<uint32_t, Element> byId;
    std::vector<uint32_t> order;

    const Element *Find(uint32_t id) const
    {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : &it->second;
    }
};

Elements DevicesOf(const TiXmlDocument &doc)
{
    Elements out;
    const TiXmlElement *info = doc.FirstChildElement(kDeviceInfo);
    for (const TiXmlElement *el = info ? info->FirstChildElement(kDevice) : nullptr; el;
         el = el->NextSiblingElement(kDevice)) {
        uint32_t id = 0;
        if (!IdOf(el, &id) || out.byId.count(id))
            continue;
        out.byId[id] = {const_cast<TiXmlElement *>(el), AttributesHash(el), true, 0};
        out.order.push_back(id);
    }
    return out;
}

uint64_t GroupHash(const Element &group)
{
    // Its place in the tree is part of a group as much as its name.
    return group.hash + Mix(group.topLevel ? 0x5bd1e995ull : Fnv("in", group.parent));
}

void CollectGroups(const TiXmlElement *container, bool topLevel, uint32_t parent, Elements *out)
{
    for (const TiXmlElement *el = container->FirstChildElement(kOrg); el; el = el->NextSiblingElement(kOrg)) {
        uint32_t id = 0;
        const bool identified = IdOf(el, &id) && !out->byId.count(id);
        if (identified) {
            Element group{const_cast<TiXmlElement *>(el), AttributesHash(el), topLevel, parent};
            group.hash = GroupHash(group);
            out->byId[id] = group;
            out->order.push_back(id);
        }
        // A group without an id of its own still holds groups that have one.
        CollectGroups(el, identified ? false : topLevel, identified ? id : parent, out);
    }
}

Elements GroupsOf(const TiXmlDocument &doc)
{
    Elements out;
    if (const TiXmlElement *orgs = doc.FirstChildElement(kOrgInfo))
        CollectGroups(orgs, true, 0, &out);
    return out;
}

enum class Take { Nothing, Theirs, Conflict };

// Null stands for an element that is not there.
Take Judge(const uint64_t *ours, const uint64_t *theirs, const uint64_t *base)
{
    const auto same = [](const uint64_t *a, const uint64_t *b) { return (!a && !b) || (a && b && *a == *b); };
    if (same(ours, theirs))
        return Take::Nothing;
    if (same(ours, base))
        return Take::Theirs;
    if (same(theirs, base))
        return Take::Nothing;
    return Take::Conflict;
}

const uint64_t *BaseHash(const std::unordered_map<uint32_t, uint64_t> &base, uint32_t id)
{
    auto it = base.find(id);
    return it == base.end() ? nullptr : &it->second;
}

// The element keeps its place (a cursor on it stays good); only its
// attributes become theirs.
void TakeAttributes(TiXmlElement *to, const TiXmlElement *from)
{
    std::vector<std::string> names;
    for (const TiXmlAttribute *a = to->FirstAttribute(); a; a = a->Next())
        names.push_back(a->Name());
    for (const std::string &name : names)
        to->RemoveAttribute(name.c_str());
    for (const TiXmlAttribute *a = from->FirstAttribute(); a; a = a->Next())
        to->SetAttribute(a->Name(), a->Value());
}

TiXmlElement *Container(TiXmlDocument *doc, const char *name)
{
    TiXmlElement *el = doc->FirstChildElement(name);
    if (!el) {
        el = new TiXmlElement(name);
        doc->LinkEndChild(el);
    }
    return el;
}

void MergeDevices(TiXmlDocument *ours, const TiXmlDocument &theirs, const DeviceListBase &base,
                  const std::function<void(TiXmlElement *)> &removeDevice, DeviceListChanges *changes)
{
    const Elements mine = DevicesOf(*ours);
    const Elements other = DevicesOf(theirs);
    for (uint32_t id : other.order) {
        const Element &t = other.byId.at(id);
        const Element *o = mine.Find(id);
        switch (Judge(o ? &o->hash : nullptr, &t.hash, BaseHash(base.devices, id))) {
        case Take::Theirs:
            if (o) {
                TakeAttributes(o->el, t.el);
                changes->devicesChanged.push_back(static_cast<int>(id));
            } else {
                TiXmlElement *el = new TiXmlElement(kDevice);
                TakeAttributes(el, t.el);
                Container(ours, kDeviceInfo)->LinkEndChild(el);
                changes->devicesAdded.push_back(static_cast<int>(id));
            }
            break;
        case Take::Conflict:
            ++changes->conflicts;
            break;
        case Take::Nothing:
            break;
        }
    }
    for (uint32_t id : mine.order) {
        if (other.Find(id))
            continue;
        const Element &o = mine.byId.at(id);
        switch (Judge(&o.hash, nullptr, BaseHash(base.devices, id))) {
        case Take::Theirs:
            removeDevice(o.el);
            changes->devicesRemoved.push_back(static_cast<int>(id));
            break;
        case Take::Conflict:
            ++changes->conflicts;
            break;
        case Take::Nothing:
            break;
        }
    }
}

bool Inside(const TiXmlNode *node, const TiXmlNode *ancestor)
{
    for (; node; node = node->Parent()) {
        if (node == ancestor)
            return true;
    }
    return false;
}

// Where a group of theirs belongs in ours: inside its enclosing group when
// ours has that group, else directly under OrgInfo.
TiXmlElement *PlaceFor(TiXmlDocument *ours, const Elements &mine, const Element &t)
{
    if (!t.topLevel) {
        if (const Element *parent = mine.Find(t.parent))
            return parent->el;
    }
    return Container(ours, kOrgInfo);
}

// The groups the devices of a list name.
std::unordered_set<uint32_t> GroupsHoldingDevices(const TiXmlDocument &doc)
{
    std::unordered_set<uint32_t> groups;
    const TiXmlElement *info = doc.FirstChildElement(kDeviceInfo);
    for (const TiXmlElement *el = info ? info->FirstChildElement(kDevice) : nullptr; el;
         el = el->NextSiblingElement(kDevice)) {
        if (const char *org = el->Attribute("OrgID"))
            groups.insert(static_cast<uint32_t>(std::strtol(org, nullptr, 10)));
    }
    return groups;
}

// A device of theirs in a group we removed meanwhile (they added it there,
// or moved it in): the group comes back, with the groups around it that we
// removed too, so that the device stands in a group the list holds.
void KeepGroupsHoldingDevices(TiXmlDocument *ours, const TiXmlDocument &theirs, DeviceListChanges *changes)
{
    Elements mine = GroupsOf(*ours);
    const Elements other = GroupsOf(theirs);
    for (uint32_t id : GroupsHoldingDevices(*ours)) {
        if (mine.Find(id) || !other.Find(id))
            continue;
        // The missing groups from this one out to one ours holds.
        std::vector<uint32_t> chain{id};
        const Element *t = other.Find(id);
        while (t && !t->topLevel && !mine.Find(t->parent) && chain.size() <= other.order.size()) {
            chain.push_back(t->parent);
            t = other.Find(t->parent);
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
            const Element *group = other.Find(*it);
            if (!group || mine.Find(*it))
                continue;
            TiXmlElement *el = new TiXmlElement(kOrg);
            TakeAttributes(el, group->el);
            PlaceFor(ours, mine, *group)->LinkEndChild(el);
            changes->groupsAdded.push_back(static_cast<int>(*it));
            mine = GroupsOf(*ours);
        }
    }
}

void MergeGroups(TiXmlDocument *ours, const TiXmlDocument &theirs, const DeviceListBase &base,
                 DeviceListChanges *changes)
{
    Elements mine = GroupsOf(*ours);
    const Elements other = GroupsOf(theirs);
    for (uint32_t id : other.order) {
        const Element &t = other.byId.at(id);
        const Element *o = mine.Find(id);
        const Take take = Judge(o ? &o->hash : nullptr, &t.hash, BaseHash(base.groups, id));
        if (take == Take::Conflict)
            ++changes->conflicts;
        if (take != Take::Theirs)
            continue;
        if (!o) {
            // Their group alone; the groups inside it follow it in order.
            TiXmlElement *el = new TiXmlElement(kOrg);
            TakeAttributes(el, t.el);
            PlaceFor(ours, mine, t)->LinkEndChild(el);
            changes->groupsAdded.push_back(static_cast<int>(id));
            mine = GroupsOf(*ours);
            continue;
        }
        TakeAttributes(o->el, t.el);
        changes->groupsChanged.push_back(static_cast<int>(id));
        if (o->topLevel == t.topLevel && o->parent == t.parent)
            continue;
        // Moved to another group: it goes there with what it holds, unless
        // that group lies inside it.
        TiXmlElement *to = PlaceFor(ours, mine, t);
        if (to == o->el->Parent() || Inside(to, o->el))
            continue;
        TiXmlNode *from = o->el->Parent();
        to->InsertEndChild(*o->el);
        from->RemoveChild(o->el);
        mine = GroupsOf(*ours);
    }
    // Groups they removed, those inside first; one that still holds a group
    // or a device (one we added to it meanwhile) stays with it: a device
    // whose group is gone would be in no tree.
    const std::unordered_set<uint32_t> holding = GroupsHoldingDevices(*ours);
    for (auto it = mine.order.rbegin(); it != mine.order.rend(); ++it) {
        if (other.Find(*it))
            continue;
        const Element &o = mine.byId.at(*it);
        switch (Judge(&o.hash, nullptr, BaseHash(base.groups, *it))) {
        case Take::Theirs:
            if (!o.el->FirstChildElement(kOrg) && !holding.count(*it)) {
                o.el->Parent()->RemoveChild(o.el);
                changes->groupsRemoved.push_back(static_cast<int>(*it));
            }
            break;
        case Take::Conflict:
            ++changes->conflicts;
            break;
        case Take::Nothing:
            break;
        }
    }
}

long long GlobalIdOf(const TiXmlDocument &doc)
{
    const TiXmlElement *global = doc.FirstChildElement(kGlobalID);
    const char *text = global ? global->Attribute("ID") : nullptr;
    return text ? std::strtol(text, nullptr, 10) : 0;
}

// The first id neither side holds nor gave out.
long long FreshId(const TiXmlDocument &ours, const TiXmlDocument &theirs, const Elements *kinds[], size_t count)
{
    long long next = std::max(GlobalIdOf(ours), GlobalIdOf(theirs));
    for (size_t i = 0; i < count; ++i) {
        for (uint32_t id : kinds[i]->order)
            next = std::max<long long>(next, static_cast<long long>(id) + 1);
    }
    return std::max<long long>(next, 1);
}

void SetNumber(TiXmlElement *el, const char *name, long long value)
{
    el->SetAttribute(name, std::to_string(value).c_str());
}

void RenameReferences(TiXmlElement *container, const char *kind, uint32_t from, long long to)
{
    for (TiXmlElement *el = container->FirstChildElement(kind); el; el = el->NextSiblingElement(kind)) {
        const char *text = el->Attribute("OrgID");
        if (text && static_cast<uint32_t>(std::strtol(text, nullptr, 10)) == from)
            SetNumber(el, "OrgID", to);
        if (std::strcmp(kind, kOrg) == 0)
            RenameReferences(el, kind, from, to);
    }
}

// Whether both sides added an element under this id since the base, each a
// different one.
bool BothAdded(const Element &o, const Elements &other, const std::unordered_map<uint32_t, uint64_t> &base,
               uint32_t id)
{
    const Element *t = other.Find(id);
    return id != 0 && t && !base.count(id) && t->hash != o.hash;
}

// Each copy of the program takes new ids from its own count, so two copies
// adding at once may give one id twice: theirs is on the disk (their copy
// shows it under that id), so ours moves to a fresh id, and what of ours
// names it (a device's group, a group's enclosing group) follows, before
// the merge takes theirs in as an addition.
void RenumberBothAdded(TiXmlDocument *ours, const TiXmlDocument &theirs, const DeviceListBase &base,
                       DeviceListChanges *changes)
{
    const Elements mineDevices = DevicesOf(*ours);
    const Elements mineGroups = GroupsOf(*ours);
    const Elements otherDevices = DevicesOf(theirs);
    const Elements otherGroups = GroupsOf(theirs);
    std::vector<uint32_t> devices;
    std::vector<uint32_t> groups;
    for (uint32_t id : mineDevices.order) {
        if (BothAdded(mineDevices.byId.at(id), otherDevices, base.devices, id))
            devices.push_back(id);
    }
    for (uint32_t id : mineGroups.order) {
        if (BothAdded(mineGroups.byId.at(id), otherGroups, base.groups, id))
            groups.push_back(id);
    }
    if (devices.empty() && groups.empty())
        return;
    const Elements *kinds[] = {&mineDevices, &mineGroups, &otherDevices, &otherGroups};
    long long next = FreshId(*ours, theirs, kinds, 4);
    for (uint32_t id : devices) {
        SetNumber(mineDevices.byId.at(id).el, "ID", next);
        changes->devicesRenumbered.emplace_back(static_cast<int>(id), static_cast<int>(next));
        ++next;
    }
    for (uint32_t id : groups) {
        SetNumber(mineGroups.byId.at(id).el, "ID", next);
        if (TiXmlElement *info = ours->FirstChildElement(kDeviceInfo))
            RenameReferences(info, kDevice, id, next);
        if (TiXmlElement *orgs = ours->FirstChildElement(kOrgInfo))
            RenameReferences(orgs, kOrg, id, next);
        changes->groupsRenumbered.emplace_back(static_cast<int>(id), static_cast<int>(next));
        ++next;
    }
    TiXmlElement *global = ours->FirstChildElement(kGlobalID);
    if (!global) {
        TiXmlElement fresh(kGlobalID);
        TiXmlNode *first = ours->FirstChildElement();
        global = (first ? ours->InsertBeforeChild(first, fresh) : ours->InsertEndChild(fresh))->ToElement();
    }
    SetNumber(global, "ID", next);
}

// The next id stays above every id either side gave.
void MergeGlobalId(TiXmlDocument *ours, const TiXmlDocument &theirs)
{
    const TiXmlElement *other = theirs.FirstChildElement(kGlobalID);
    const char *text = other ? other->Attribute("ID") : nullptr;
    if (!text)
        return;
    const long next = std::strtol(text, nullptr, 10);
    TiXmlElement *mine = ours->FirstChildElement(kGlobalID);
    const char *current = mine ? mine->Attribute("ID") : nullptr;
    if (current && std::strtol(current, nullptr, 10) >= next)
        return;
    if (!mine) {
        mine = new TiXmlElement(kGlobalID);
        TiXmlNode *first = ours->FirstChildElement();
        if (first)
            mine = ours->InsertBeforeChild(first, *mine)->ToElement();
        else
            ours->LinkEndChild(mine);
    }
    mine->SetAttribute("ID", text);
}

} // namespace

bool FileStamp::operator==(const FileStamp &other) const
{
    if (exists != other.exists)
        return false;
    return !exists
           || (device == other.device && inode == other.inode && size == other.size
               && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec);
}

FileStamp StampOf(const std::string &path)
{
    struct stat st;
    if (path.empty() || ::stat(path.c_str(), &st) != 0)
        return FileStamp();
    return StampOf(st);
}

FileStamp StampOf(const struct stat &st)
{
    FileStamp stamp;
    stamp.exists = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

void TakeBaseOf(const TiXmlDocument &doc, DeviceListBase *base)
{
    base->known = true;
    base->devices.clear();
    base->groups.clear();
    const Elements devices = DevicesOf(doc);
    base->devices.reserve(devices.byId.size());
    for (const auto &entry : devices.byId)
        base->devices[entry.first] = entry.second.hash;
    const Elements groups = GroupsOf(doc);
    for (const auto &entry : groups.byId)
        base->groups[entry.first] = entry.second.hash;
}

DeviceListChanges MergeDeviceList(TiXmlDocument *ours, const TiXmlDocument &theirs, const DeviceListBase &base,
                                  const std::function<void(TiXmlElement *)> &removeDevice)
{
    DeviceListChanges changes;
    RenumberBothAdded(ours, theirs, base, &changes);
    MergeDevices(ours, theirs, base, removeDevice, &changes);
    MergeGroups(ours, theirs, base, &changes);
    KeepGroupsHoldingDevices(ours, theirs, &changes);
    MergeGlobalId(ours, theirs);
    return changes;
}

std::string BaseText(const DeviceListBase &base)
{
    if (!base.known)
        return std::string();
    std::string text = "device list base 1\n";
    char line[64];
    for (const auto &entry : base.devices) {
        std::snprintf(line, sizeof line, "d %" PRIx32 " %" PRIx64 "\n", entry.first, entry.second);
        text += line;
    }
    for (const auto &entry : base.groups) {
        std::snprintf(line, sizeof line, "g %" PRIx32 " %" PRIx64 "\n", entry.first, entry.second);
        text += line;
    }
    return text;
}

bool BaseFromText(const std::string &text, DeviceListBase *base)
{
    *base = DeviceListBase();
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "device list base 1")
        return false;
    DeviceListBase read;
    while (std::getline(in, line)) {
        char kind = 0;
        uint32_t id = 0;
        uint64_t hash = 0;
        if (std::sscanf(line.c_str(), "%c %" SCNx32 " %" SCNx64, &kind, &id, &hash) != 3 || (kind != 'd' && kind != 'g'))
            return false;
        (kind == 'd' ? read.devices : read.groups)[id] = hash;
    }
    read.known = true;
    // No file is this one: the first save reads the file as it is.
    read.stamp.exists = true;
    read.stamp.size = -1;
    *base = std::move(read);
    return true;
}
