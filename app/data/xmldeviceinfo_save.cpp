#include "xmldeviceinfo.h"

#include "core/saverefusal.h"
#include "storedfile.h"
#include "storednotices.h"
#include "xmlfilesave.h"

#include <tinyxml.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <string>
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
    const int result = WriteDocument(&path, &aside);
    const int error = LastSaveError();
    // Told once every lock of the store is let go: the notice may wait for
    // the user, and meanwhile the save thread, the device layer and a save
    // from the notice's own event loop must not wait for it.
    if (result == kReadOnly) {
        TellStoredFileReadOnly(path);
        return -102;
    }
    if (result == kWrittenConverted)
        TellStoredFileConverted(path, aside, StoredFileEncoding(aside));
    else if (!aside.empty())
        TellStoredFileSetAside(path, aside);
    if (result == 0 || result == kWrittenConverted || result == kWriteFailed) {
        // Told only where a stored file stays as it was (not for a user
        // folder that has gone). A failure not told here (a close tells
        // what becomes of the change) leaves the spell as it was.
        const bool failed = result == kWriteFailed;
        if (!failed)
            FirstFailure(path, false);
        else if (tellFailure && !StoredNotices::Closing() && FirstFailure(path, true) && StoredFileExists(path))
            WarnStoredFileSetAside(NotSavedKey(error), path);
    }
    if (result == kWriteFailed)
        return -102;
    if (result == 0 || result == kWrittenConverted)
        ForgetKeptChange(path);
    return result == kWrittenConverted ? 0 : result;
}

int XMLDeviceInfo::WriteDocument(std::string *path, std::string *aside)
{
    // The document is printed under its lock; writing and syncing the file
    // happen outside it, so that a slow disk does not hold up the lookups
    // that wait for the document. Saves are written in the order they
    // printed, so an older text never replaces a newer one.
    std::lock_guard<std::mutex> writing(m_writeMutex);
    NoteSaveError(0);
    std::string bytes;
    unsigned long long printed = 0;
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
        // An empty list is a whole document too: the declaration, the next id.
        if (!m_doc->FirstChild())
            StartDocumentLocked();
        bytes = PrintXmlDocument(*m_doc);
        *path = m_path;
        printed = m_changeCount;
        changed = m_bInfoChange;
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
        std::lock_guard<std::mutex> lock(m_docMutex);
        if (m_changeCount == printed) {
            m_bInfoChange = false;
            m_saveSoon = false;
        }
        return changed ? kReadOnly : 0;
    }
    // The encoding of the file as it is now (nothing when another program
    // has since written it as UTF-8).
    const std::string from = converted ? StoredFileEncoding(*path) : std::string();
    if ((damaged && StoredFileExists(*path)) || !from.empty()) {
        errno = 0;
        *aside = CopyStoredFileAside(*path, damaged ? std::string("bad") : from);
        if (aside->empty()) {
            NoteSaveError(errno ? errno : EIO);
            return kWriteFailed;
        }
    }
    if (!SaveBytesAtomic(bytes, *path)) {
        // The original is still where it was, and is kept again by the next
        // save that gets through; the copy of it goes.
        if (!aside->empty())
            ::unlink(aside->c_str());
        aside->clear();
        return kWriteFailed;
    }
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
    return from.empty() ? 0 : kWrittenConverted;
}
