#ifndef XMLDEVICEINFO_H
#define XMLDEVICEINFO_H

#include "devicelistmerge.h"
#include "deviceinfo.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CMyThread;
class TiXmlDocument;
class TiXmlElement;

// The store of one data.xml: the devices a user works with and the group
// tree. The parsed document is the only copy of the file's data and is
// edited in place; the save thread writes it back, at its next tick after
// SaveSoon or on the 30th tick after any other change.
//
// Full-record mode reads and writes every device field (the administrator's
// master list); id-only mode keeps only each device's ID (any other user).
//
// Every operation holds the document mutex for its whole length, except that
// a save writes the file after letting it go; the data manager calls in while
// it may hold its device mutex, never the reverse, and never saves (SaveNow,
// ModifyDevice, SaveTick) while holding it.
class XMLDeviceInfo
{
public:
    // Groups nest at most this deep: the file's reader takes 256 levels of
    // elements, and OrgInfo is one of them.
    static constexpr int kMaxGroupDepth = 255;

    XMLDeviceInfo();
    // Deletes the document. The owner stops the save thread first.
    ~XMLDeviceInfo();
    XMLDeviceInfo(const XMLDeviceInfo &) = delete;
    XMLDeviceInfo &operator=(const XMLDeviceInfo &) = delete;

    void SetFullRecord(bool full);
    bool IsFullRecord() const;

    // 0, -101 null path, -102 missing, empty, unreadable or not well-formed.
    // Removes what interrupted saves of the path left behind. A file that is
    // there but does not read is kept: no save writes over it (IsFileKept).
    // One the reader did not take whole loads what could be read, and is
    // kept beside itself before its first changed write.
    int Load(const char *path);
    bool IsFileKept() const;
    // The file loaded, but the reader left part of it out (cut short, a
    // declaration that ran on): what could be read is the list.
    bool IsReadInPart() const;
    // Makes the list read in part usable in full-record mode: a root group
    // (id 0, its own parent, named rootName) where none was read, and every
    // device whose group was not read put in the root group. Not a change of
    // its own: it is written with the user's first change, when the file as
    // it was is kept beside it. The number of devices put in the root group.
    int UsePartRead(const char *rootName);
    // For a user who has no file yet: where SaveNow will write.
    void SetPath(const char *path);
    std::string Path() const;

    // 0, -101 no path or no document, -102 the file cannot be written or
    // is kept. Written and synced outside the document mutex. A file read
    // from another encoding is not written until something changed (0).
    // A file the user made read-only is left as it is (-102, told once);
    // the change stays unsaved, and is not written by a later try.
    // A failed write is told to the user unless the caller reports it
    // itself (tellFailure false).
    int SaveNow(bool tellFailure = true);
    // Asks the save thread to write at its next tick.
    void SaveSoon();
    // Every save first looks at the file as it is now: when another program
    // has written it since this store last read or wrote it, its changes are
    // merged into the list (MergeDeviceList) before the list is written, and
    // where both changed one device or group the store's stays and their
    // file is kept beside it by copy, the user told. What came in is told
    // here once the store's locks are let go (on the saving thread).
    using IncomingChanges = std::function<void(const DeviceListChanges &changes)>;
    void SetIncomingChangesNotice(IncomingChanges notice);
    // How many times a save printed the whole list: while the disk refuses,
    // a try looks at the folder first and prints nothing until the folder
    // may take the file, and a list unchanged since its last print is not
    // printed again.
    unsigned long long PrintCount() const { return m_prints.load(); }
    // What the store last read or wrote of its file (BaseText), to keep
    // beside a list a close keeps elsewhere when the file refuses it; empty
    // when the store read nothing of it.
    std::string BaseForKeeping();
    // The base a kept list was made against, taken back with that list at a
    // later start: the next save merges the file as it is then (another
    // program's change meanwhile) into the list against it. False, and
    // nothing taken, for a text that is no base.
    bool TakeKeptBase(const std::string &text);

    // The document as a save would write it, for keeping elsewhere when its
    // file refuses it at a close (KeptChanges); empty when nothing changed.
    std::string PrintForKeeping() const;
    // The list a close kept (its bytes in keptFile) becomes the store's
    // document, a change the save thread writes soon: 0, or -102 (not read
    // whole, nothing taken), -101 (no path loaded). Once a save of the path
    // gets through, the kept copy goes. baseText (BaseForKeeping at that
    // close) becomes the base in the same step, so the first save merges
    // another program's change made since into the kept list.
    int TakeKeptChange(const char *keptFile, const std::string &baseText = std::string());
    // The lists several copies kept at their closes, the oldest keep first:
    // the first becomes the document with its base, each later one is
    // merged into it against its own base (its additions two devices, where
    // both changed one the first's stands); one without a base stays kept.
    // With dropTaken, each file taken (the list's, its base's) goes once a
    // save of the path gets through, and only those.
    struct KeptList
    {
        std::string file;
        std::string baseText;
        std::string baseFile;
    };
    int TakeKeptChanges(const std::vector<KeptList> &kept, bool dropTaken);

    TiXmlElement *AddDevice(DEVICE_INFO *record);
    TiXmlElement *ModifyDevice(int id, const DEVICE_INFO *record);
    int DeleteDevice(int id);

    // None when the parent is already kMaxGroupDepth deep.
    TiXmlElement *AddGroup(GroupEntry *group);
    // The root group of a store that holds no group (a first start, or a
    // file that did not load): id 0 and its own parent. None when there is
    // a group already.
    TiXmlElement *AddRootGroup(GroupEntry *group);
    TiXmlElement *ModifyGroup(const GroupEntry *group);
    int DeleteGroup(int id, bool removeItself);

    // The record of one device, or of one group at any depth: 0, -1 none
    // (or -401 as ReadDevice / ReadGroup).
    int GetDeviceRecord(int id, DEVICE_INFO *record);
    int GetGroupRecord(int id, GroupEntry *group);

    int GetFirstDevice(DEVICE_INFO *record);
    int GetNextDevice(DEVICE_INFO *record);
    int GetFirstGroup(GroupEntry *group);
    int GetNextGroup(GroupEntry *group);
    int GetChildGroups(int id, std::vector<GroupEntry> *out, bool recursive);
    // 0, -1 no GlobalID, -401 GlobalID without ID.
    int ReadGlobalID(int *out);

    bool HasAddressPort(const char *address, int port);
    bool HasMac(const char *mac);
    bool HasDeviceName(const char *name);
    // The first Device element whose Adress is that text, or none. Valid
    // until the document next changes; nothing in the program asks for it.
    TiXmlElement *FindDeviceElementByAddress(const char *address);

    // Empties the document (when there is one); the change flags stay.
    void Clear();

    // One tick of the save thread: 1, or the result of a 30-tick save.
    // Each tick first looks at the file's stamp (TakeFileChange).
    int SaveTick();
    // Another program's change of the file (another copy on a shared list),
    // taken in soon without a save of ours: when the file is no longer what
    // the store last read or wrote, it is read and merged into the list and
    // told (SetIncomingChangesNotice) as a save's merge would, and becomes
    // the base; nothing is written. With a change of ours waiting, the save
    // is asked for instead (it merges theirs as it writes). 1 when their
    // change was taken, 2 when a save was asked for, else 0. Another copy
    // in the middle of its save (the list's lock held) is left to the next
    // tick; nothing here waits.
    int TakeFileChange();
    // Asks the save thread to look at the file now (TakeFileChange), not at
    // its next tick: the file or its folder changed (a watch on them).
    void LookAtFileSoon();
    // Starts the save thread at the caller's priority.
    void StartSaveThread();
    // Stops the save thread and waits for it. Waiting changes are not written.
    int StopSaveThread();
    bool IsSaveThreadRunning() const;

    // Time between ticks of the save thread; 1000 ms unless a test shortens it.
    void SetTickInterval(int ms);
    bool HasUnsavedChanges() const;
    int NextId() const;

private:
    struct ElementIndex;

    // SaveNow under the write lock; *aside names a file moved aside on the
    // way, for SaveNow to tell once the lock is let go.
    // *incoming: what was merged in from another program's change of the file.
    int WriteDocument(std::string *path, std::string *aside, DeviceListChanges *incoming);
    // The index, cursors, highest id and next id after a merge changed the document.
    void AfterMergeLocked();
    // After a save of the path got through: a change taken from a kept copy
    // is in the file, and its copy goes.
    void ForgetKeptChange(const std::string &path);
    static int SaveThreadProc(void *arg);
    void SaveLoop();

    void MarkChangedLocked();
    void StartDocumentLocked();
    TiXmlElement *DeviceInfoElement() const;
    TiXmlElement *OrgInfoElement() const;
    void SetGlobalID(int id);
    int TakeIdLocked(int requested);

    int ReadDevice(const TiXmlElement *el, DEVICE_INFO *record) const;
    void WriteDevice(TiXmlElement *el, const DEVICE_INFO *record) const;
    static int ReadGroup(const TiXmlElement *el, GroupEntry *group);
    static void WriteGroup(TiXmlElement *el, const GroupEntry *group);

    TiXmlElement *FindDeviceElement(int id);
    TiXmlElement *FindGroupElement(TiXmlElement *start, int id) const;
    void ListGroups(TiXmlElement *parent, std::vector<GroupEntry> *out, bool recursive) const;
    void CollectGroupIds(TiXmlElement *parent, std::vector<int> *ids) const;
    void DeleteGroupDevices(int groupId);
    void RemoveDeviceElement(TiXmlElement *parent, TiXmlElement *el);
    void ForgetElementsBelow(TiXmlElement *el);

    ElementIndex &Index();
    void InvalidateIndex();
    void IndexAdd(TiXmlElement *el);
    void IndexRemove(TiXmlElement *el);

    // Taken before m_docMutex, never while holding it: one save writes at a time.
    std::mutex m_writeMutex;
    mutable std::mutex m_docMutex;
    std::string m_path;
    int m_nextId = 1;
    std::unique_ptr<TiXmlDocument> m_doc;
    TiXmlElement *m_deviceCursor = nullptr;
    TiXmlElement *m_groupCursor = nullptr;
    bool m_bInfoChange = false;
    bool m_saveSoon = false;
    bool m_fullRecord = false;
    bool m_keepFile = false;
    // The file loaded, but not as the bytes a save writes.
    bool m_keepOriginal = false;
    // The file loaded, but the reader left part of it out.
    bool m_notWhole = false;
    // The document holds a change kept at an earlier close, not yet written.
    bool m_keptChange = false;
    // The kept files it was taken from, dropped once it is written.
    std::vector<std::string> m_keptFiles;
    unsigned long long m_changeCount = 0;
    int m_tickCount = 0;
    // Highest ID attribute of any Device or Org element; -1 when unknown.
    long long m_maxIdInUse = -1;
    std::unique_ptr<ElementIndex> m_index;

    // Under m_writeMutex: what the store last read or wrote of its file; why
    // its last write was refused (an errno, 0 when it got through) and what
    // that try printed, kept until the list changes.
    struct Printed
    {
        bool valid = false;
        unsigned long long changeCount = 0;
        std::string bytes;
        DeviceListBase base;
    };
    DeviceListBase m_base;
    int m_refusedError = 0;
    Printed m_refused;
    std::atomic<unsigned long long> m_prints{0};
    std::mutex m_noticeMutex;
    IncomingChanges m_incomingNotice;
    // Another program's changes taken in are told with no lock of the store held: the notice may wait for the user.
    void TellIncoming(const DeviceListChanges &incoming);

    // The save thread's stop flag and pause.
    mutable std::mutex m_threadMutex;
    std::condition_variable m_threadCv;
    bool m_stop = false;
    bool m_lookSoon = false;
    bool m_threadRunning = false;
    int m_tickMs = 1000;
    std::unique_ptr<CMyThread> m_thread;
};

#endif
