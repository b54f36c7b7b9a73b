#ifndef DEVICELISTMERGE_H
#define DEVICELISTMERGE_H

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <unordered_map>
#include <utility>
#include <vector>

class TiXmlDocument;
class TiXmlElement;

// A device list another program may change while the program holds it (a
// share changed on its server, another copy of the program, the users page
// of another user): what the program last read or wrote of the file, and a
// three-way merge of the file as it is now into the program's own list, by
// element identity (a device's ID, a group's ID).

// Which file is at a path: a file written anew (a rename over it) or
// changed in place differs in one of these.
struct FileStamp
{
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {};

    bool operator==(const FileStamp &other) const;
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};
// The stamp of the file at the path (followed through links); exists false
// when there is none.
FileStamp StampOf(const std::string &path);
// The stamp of a file's status as fstat or stat gave it.
FileStamp StampOf(const struct stat &st);

// What the program last read from the file or wrote to it: the file's stamp
// and every device's and group's content (a hash of its attributes; a
// group's also of its place in the tree). Unknown where the program holds
// nothing it read (a file that did not load, a path given with no load).
struct DeviceListBase
{
    bool known = false;
    FileStamp stamp;
    std::unordered_map<uint32_t, uint64_t> devices;
    std::unordered_map<uint32_t, uint64_t> groups;
};
// The devices and groups of a document, as its base.
void TakeBaseOf(const TiXmlDocument &doc, DeviceListBase *base);

// The base as text, to keep beside a list kept at a close (the file refused
// it): one line a device ("d <id> <hash>") or group ("g <id> <hash>"), in
// hexadecimal. The stamp is not kept: the file is read again at the first
// save after the base is taken back.
std::string BaseText(const DeviceListBase &base);
// False, and the base unknown, for a text that is not such a base.
bool BaseFromText(const std::string &text, DeviceListBase *base);

// What a merge took from the other program's file into the program's list.
struct DeviceListChanges
{
    std::vector<int> devicesAdded;
    std::vector<int> devicesChanged;
    std::vector<int> devicesRemoved;
    std::vector<int> groupsAdded;
    std::vector<int> groupsChanged;
    std::vector<int> groupsRemoved;
    // Devices and groups both changed, each its own way: the program's stays.
    int conflicts = 0;
    // Devices and groups the program added under an id the other program's
    // addition took meanwhile (each copy counts its own ids): two additions,
    // so the program's moved to a fresh id, (old, new), the devices in a
    // moved group following it.
    std::vector<std::pair<int, int>> devicesRenumbered;
    std::vector<std::pair<int, int>> groupsRenumbered;

    bool TookAnything() const
    {
        return !devicesAdded.empty() || !devicesChanged.empty() || !devicesRemoved.empty() || !groupsAdded.empty()
               || !groupsChanged.empty() || !groupsRemoved.empty() || !devicesRenumbered.empty()
               || !groupsRenumbered.empty();
    }
};

// Merges theirs (the file as it is now) into ours (the program's list)
// against the base (what the program last read or wrote): what only they
// changed, added or removed comes into ours; what only we changed stays;
// where both changed one element, each its own way, ours stays and is
// counted a conflict. An element both added under one id (each copy
// counts its own ids) is no conflict: two additions, ours moved to an id
// above every id either side holds or gave, everywhere ours names it. A
// removal that would take along something of ours (a group holding a group
// or a device we keep) is not made. GlobalID becomes the higher of the two. removeDevice takes a Device element out of ours (the
// store keeps its cursor and index right).
DeviceListChanges MergeDeviceList(TiXmlDocument *ours, const TiXmlDocument &theirs, const DeviceListBase &base,
                                  const std::function<void(TiXmlElement *)> &removeDevice);

#endif
