#include "xmldeviceinfo.h"

#include "core/saverefusal.h"
#include "filesavelock.h"
#include "refusingfolder.h"
#include "storedfile.h"
#include "storednotices.h"
#include "xmlfilesave.h"

#include <tinyxml.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The device list's save: the document written over its file, and what the
// user is told of it.
namespace {

// What WriteDocument answers beyond SaveNow's results: written, the
// original kept beside it as read from another encoding; not written.
const int kWrittenConverted = 1;
const int kWriteFailed = -103;
// Not written: the user made the file read-only.
const int kReadOnly = -104;
// Written over another program's change of the same device or group, their
// file kept beside it.
const int kWrittenOverTheirs = 2;
// The same for a change that waited while the file refused it.
const int kWrittenOverTheirsAfterRefusal = 3;
// Not written: another copy of the program held the list's lock all the
// while; the save thread tries again at its next tick.
const int kBusy = -105;
// How long a save waits for another copy's save of the list (a few ms, a
// large list on a slow share more), and how often it merges a change made
// again while it merged, before it writes.
const int kLockWaitMs = 2000;
const int kMergeTries = 3;

void AddChanges(DeviceListChanges *to, const DeviceListChanges &from)
{
    const auto add = [](auto *a, const auto &b) { a->insert(a->end(), b.begin(), b.end()); };
    add(&to->devicesAdded, from.devicesAdded);
    add(&to->devicesChanged, from.devicesChanged);
    add(&to->devicesRemoved, from.devicesRemoved);
    add(&to->groupsAdded, from.groupsAdded);
    add(&to->groupsChanged, from.groupsChanged);
    add(&to->groupsRemoved, from.groupsRemoved);
    add(&to->devicesRenumbered, from.devicesRenumbered);
    add(&to->groupsRenumbered, from.groupsRenumbered);
    to->conflicts += from.conflicts;
}

// Told when a save kept another program's file because both changed one
// device or group: the program's change stands. Said as it happened: an
// ordinary save, or one that waited while the disk refused it (or at a
// close, kept for the next start).
const char kChangedTheirsKey[] =
    "Tip.Another program changed the device list since the program last read it. Where both changed the same device "
    "or group, your change was saved; the other program's list is kept as:";
const char kKeptTheirsKey[] =
    "Tip.Another program changed the device list too. Where both changed the same device or group, your change was "
    "saved; the other program's list is kept as:";

// Whether a document read from the file is a device list at all.
bool IsDeviceList(const TiXmlDocument &doc)
{
    for (const char *name : {"GlobalID", "DeviceInfo", "OrgInfo"}) {
        if (doc.FirstChildElement(name))
            return true;
    }
    return !doc.RootElement();
}

// The files whose failed save the user has been told of, until one of
// their saves gets through: a disk that stays full is told once, not at
// every tick of the save thread.
std::mutex g_failedMutex;
std::set<std::string> g_failedTold;

bool FirstFailure(const std::string &path, bool failed)
{
    std::lock_guard<std::mutex> lock(g_failedMutex);
    if (!failed) {
        g_failedTold.erase(path);
        return false;
    }
    return g_failedTold.insert(path).second;
}

// What the user is told of a save that failed, by why it was refused: each
// of these passes, and the change waits until it has.
const char *NotSavedKey(int error)
{
    switch (SaveRefusalOf(error)) {
    case SaveRefusal::NoRoom:
        return "Tip.The device list could not be saved: the disk is full. The file stays as it was:";
    case SaveRefusal::DiskReadOnly:
        return "Tip.The device list could not be saved: its disk is read-only. The file stays as it was:";
    case SaveRefusal::NotPermitted:
        return "Tip.The device list could not be saved: its folder may not be written. The file stays as it was:";
    default:
        return "Tip.The device list could not be saved. The file stays as it was:";
    }
}

} // namespace

int XMLDeviceInfo::SaveNow(bool tellFailure)
{
    std::string path;
    std::string aside;
    DeviceListChanges incoming;
    const int result = WriteDocument(&path, &aside, &incoming);
    const int error = LastSaveError();
    // Told once every lock of the store is let go: the notice may wait for
    // the user, and meanwhile the save thread, the device layer and a save
    // from the notice's own event loop must not wait for it.
    TellIncoming(incoming);
    if (result == kReadOnly) {
        TellStoredFileReadOnly(path);
        return -102;
    }
    if (result == kWrittenOverTheirs)
        WarnStoredFileSetAside(kChangedTheirsKey, aside);
    else if (result == kWrittenOverTheirsAfterRefusal)
        WarnStoredFileSetAside(kKeptTheirsKey, aside);
    else if (result == kWrittenConverted)
        TellStoredFileConverted(path, aside, StoredFileEncoding(aside));
    else if (!aside.empty())
        TellStoredFileSetAside(path, aside);
    if (result == 0 || result == kWrittenConverted || result == kWrittenOverTheirs
        || result == kWrittenOverTheirsAfterRefusal || result == kWriteFailed) {
        // Told only where a stored file stays as it was (not for a user
        // folder that has gone). A failure not told here (a close tells
        // what becomes of the change) leaves the spell as it was.
        const bool failed = result == kWriteFailed;
        if (!failed)
            FirstFailure(path, false);
        else if (tellFailure && !StoredNotices::Closing() && FirstFailure(path, true) && StoredFileExists(path))
            WarnStoredFileSetAside(NotSavedKey(error), path);
    }
    if (result == kWriteFailed || result == kBusy)
        return -102;
    // Written (converted, or over another program's change merged in): a
    // change taken from a kept copy is in the file.
    if (result >= 0)
        ForgetKeptChange(path);
    return result > 0 ? 0 : result;
}

void XMLDeviceInfo::SetIncomingChangesNotice(IncomingChanges notice)
{
    std::lock_guard<std::mutex> lock(m_noticeMutex);
    m_incomingNotice = std::move(notice);
}

void XMLDeviceInfo::TellIncoming(const DeviceListChanges &incoming)
{
    if (!incoming.TookAnything())
        return;
    IncomingChanges notice;
    {
        std::lock_guard<std::mutex> lock(m_noticeMutex);
        notice = m_incomingNotice;
    }
    if (notice)
        notice(incoming);
}

std::string XMLDeviceInfo::BaseForKeeping()
{
    std::lock_guard<std::mutex> writing(m_writeMutex);
    return BaseText(m_base);
}

bool XMLDeviceInfo::TakeKeptBase(const std::string &text)
{
    DeviceListBase base;
    if (!BaseFromText(text, &base))
        return false;
    std::lock_guard<std::mutex> writing(m_writeMutex);
    m_base = std::move(base);
    return true;
}

void XMLDeviceInfo::AfterMergeLocked()
{
    InvalidateIndex();
    m_maxIdInUse = -1;
    m_groupCursor = nullptr;
    int next = 0;
    TiXmlElement *global = m_doc->FirstChildElement("GlobalID");
    if (global && global->Attribute("ID", &next) && next > m_nextId)
        m_nextId = next;
}

int XMLDeviceInfo::WriteDocument(std::string *path, std::string *aside, DeviceListChanges *incoming)
{
    // The document is printed under its lock; writing and syncing the file
    // happen outside it, so that a slow disk does not hold up the lookups
    // that wait for the document. Saves are written in the order they
    // printed, so an older text never replaces a newer one.
    std::lock_guard<std::mutex> writing(m_writeMutex);
    NoteSaveError(0);
    bool damaged = false;
    bool converted = false;
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(m_docMutex);
        if (m_path.empty() || !m_doc)
            return -101;
        // A file that did not load, or that a save would change beyond the
        // user's edits (read from another encoding), stays as it is until
        // there is something of the user's to write; then it is kept
        // beside itself first, by copy: it stays at its name until the new
        // file replaces it.
        if ((m_keepFile || m_keepOriginal || m_notWhole) && !m_bInfoChange)
            return m_keepFile ? -102 : 0;
        damaged = m_keepFile || m_notWhole;
        converted = !damaged && m_keepOriginal;
        *path = m_path;
        changed = m_bInfoChange;
    }
    // While the disk refuses, a try looks at the folder, and prints and
    // writes the list only once the folder may take it.
    if (m_refusedError != 0 && !FolderMayTakeFile(*path, m_refusedError, m_refused.bytes.size())) {
        NoteSaveError(m_refusedError);
        return kWriteFailed;
    }
    // Another program may have written the file since the store last read or
    // wrote it (a share changed on its server, another copy of the program):
    // its change is read and merged, never written over. A file of theirs
    // that does not read is kept beside it before the list replaces it; one
    // they removed is made again; anything but a file in its place is left
    // to the write, which cannot replace it. Another copy's save is kept
    // out from the re-read to the rename by the list's lock; another
    // program's rename in that time is read and merged too before ours.
    FileSaveLock listLock;
    if (listLock.Take(*path, kLockWaitMs) == FileSaveLock::Result::Busy) {
        std::lock_guard<std::mutex> lock(m_docMutex);
        m_saveSoon = true;
        return kBusy;
    }
    // The change waited while the file refused it (or was kept at a close).
    bool afterRefusal = m_refusedError != 0;
    {
        std::lock_guard<std::mutex> lock(m_docMutex);
        afterRefusal = afterRefusal || m_keptChange;
    }
    TiXmlDocument theirs;
    bool merge = false;
    std::string bytes;
    DeviceListBase printedBase;
    unsigned long long printed = 0;
    // What the merge is made against: what the store last read or wrote,
    // then the file as this save read it.
    const DeviceListBase *against = &m_base;
    DeviceListBase readBase;
    for (int attempt = 0;; ++attempt) {
        bool mergeNow = false;
        const FileStamp now = StampOf(*path);
        struct stat st;
        const bool regular = now.exists && ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
        if (against->known && regular && now != against->stamp) {
            // Nothing of the store's to write: their file stands as it is.
            if (!changed)
                return 0;
            std::string from;
            bool whole = true;
            mergeNow = LoadXmlDocument(&theirs, *path, &from, &whole) && whole && IsDeviceList(theirs);
            damaged = damaged || !mergeNow;
            converted = converted || (mergeNow && !from.empty());
            merge = merge || mergeNow;
        }
        std::lock_guard<std::mutex> lock(m_docMutex);
        if (mergeNow) {
            const DeviceListChanges took = MergeDeviceList(m_doc.get(), theirs, *against, [this](TiXmlElement *el) {
                RemoveDeviceElement(DeviceInfoElement(), el);
            });
            AddChanges(incoming, took);
            if (took.TookAnything()) {
                AfterMergeLocked();
                MarkChangedLocked();
            }
        }
        // An empty list is a whole document too: the declaration, the next id.
        if (!m_doc->FirstChild())
            StartDocumentLocked();
        if (m_refused.valid && m_refused.changeCount == m_changeCount) {
            // Nothing changed since the try the disk refused: its text is written.
            bytes = m_refused.bytes;
            printedBase = m_refused.base;
        } else {
            bytes = PrintXmlDocument(*m_doc);
            ++m_prints;
            TakeBaseOf(*m_doc, &printedBase);
        }
        printed = m_changeCount;
        changed = m_bInfoChange;
        // Renamed over again while we merged: that change is merged too,
        // against what this save read. The store's base stays until the
        // write gets through: a refused write merges again at its retry.
        if (!mergeNow || attempt >= kMergeTries || StampOf(*path) == now)
            break;
        TakeBaseOf(theirs, &readBase);
        readBase.stamp = now;
        against = &readBase;
    }
    // Nothing changed: an old file read as it is gets its mark at its
    // first changed write, not before.
    if (!changed && !damaged && FileHoldsPrinted(*path, bytes))
        return 0;
    if (StoredFileIsReadOnly(*path)) {
        // The user made the file read-only: left as it is; the change stays
        // in the list but is never written later behind his back (the end's
        // save, the next tick): only a change made after this one writes the
        // list again. Any other refusal (a file system mounted read-only, a
        // folder that may not be written, a full disk) keeps the change
        // waiting below, and the next tick writes it once the disk lets it.
        m_refused = Printed();
        std::lock_guard<std::mutex> lock(m_docMutex);
        if (m_changeCount == printed) {
            m_bInfoChange = false;
            m_saveSoon = false;
        }
        return changed ? kReadOnly : 0;
    }
    // The encoding of the file as it is now (nothing when another program
    // has since written it as UTF-8).
    // Refused: what was printed waits with the change for the disk to take it.
    const auto refused = [&](int error) {
        NoteSaveError(error);
        m_refusedError = error;
        m_refused.valid = true;
        m_refused.changeCount = printed;
        m_refused.bytes = std::move(bytes);
        m_refused.base = std::move(printedBase);
        return kWriteFailed;
    };
    const bool overTheirs = merge && incoming->conflicts > 0;
    const std::string from = converted ? StoredFileEncoding(*path) : std::string();
    if (overTheirs || (damaged && StoredFileExists(*path)) || !from.empty()) {
        errno = 0;
        *aside = CopyStoredFileAside(*path, overTheirs ? std::string("theirs") : damaged ? std::string("bad") : from);
        if (aside->empty())
            return refused(errno ? errno : EIO);
    }
    struct stat written;
    if (!SaveBytesAtomic(bytes, *path, &written)) {
        // The original is still where it was, and is kept again by the next
        // save that gets through; the copy of it goes.
        if (!aside->empty())
            ::unlink(aside->c_str());
        aside->clear();
        return refused(LastSaveError() ? LastSaveError() : EIO);
    }
    m_refusedError = 0;
    m_refused = Printed();
    // The stamp of the file written, not of whatever stands at the path by
    // now: another program's rename after ours is read at the next save.
    m_base = std::move(printedBase);
    m_base.stamp = StampOf(written);
    std::lock_guard<std::mutex> lock(m_docMutex);
    if (m_path == *path) {
        m_keepFile = false;
        m_keepOriginal = false;
        m_notWhole = false;
    }
    ForgetStoredFileReadOnly(*path);
    if (m_changeCount == printed) {
        m_bInfoChange = false;
        m_saveSoon = false;
    }
    if (overTheirs)
        return afterRefusal ? kWrittenOverTheirsAfterRefusal : kWrittenOverTheirs;
    return from.empty() ? 0 : kWrittenConverted;
}

int XMLDeviceInfo::TakeFileChange()
{
    DeviceListChanges incoming;
    {
        // A save under way reads the file itself.
        std::unique_lock<std::mutex> writing(m_writeMutex, std::try_to_lock);
        if (!writing.owns_lock() || !m_base.known)
            return 0;
        std::string path;
        {
            std::lock_guard<std::mutex> lock(m_docMutex);
            if (m_path.empty() || !m_doc || m_keepFile || m_keepOriginal || m_notWhole)
                return 0;
            path = m_path;
        }
        const FileStamp seen = StampOf(path);
        struct stat st;
        if (!seen.exists || seen == m_base.stamp || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            return 0;
        {
            std::lock_guard<std::mutex> lock(m_docMutex);
            if (m_bInfoChange) {
                // Ours to write: the save merges theirs as it writes.
                m_saveSoon = true;
                return 2;
            }
        }
        FileSaveLock listLock;
        if (listLock.Take(path, 0) == FileSaveLock::Result::Busy)
            return 0;
        const FileStamp now = StampOf(path);
        TiXmlDocument theirs;
        std::string from;
        bool whole = true;
        // A file that does not read whole, or is read from another encoding, is left to the save, which keeps it.
        if (now == m_base.stamp || !LoadXmlDocument(&theirs, path, &from, &whole) || !whole || !from.empty()
            || !IsDeviceList(theirs))
            return 0;
        std::lock_guard<std::mutex> lock(m_docMutex);
        if (m_bInfoChange) {
            m_saveSoon = true;
            return 2;
        }
        // Nothing of ours since the base: their list is taken as it is, no conflict, no addition of ours to move.
        incoming = MergeDeviceList(m_doc.get(), theirs, m_base,
                                   [this](TiXmlElement *el) { RemoveDeviceElement(DeviceInfoElement(), el); });
        if (incoming.TookAnything()) {
            AfterMergeLocked();
            // What a refused try printed is no longer the list.
            ++m_changeCount;
        }
        TakeBaseOf(theirs, &m_base);
        m_base.stamp = now;
    }
    TellIncoming(incoming);
    return 1;
}
