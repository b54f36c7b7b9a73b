#include "storedfile.h"

#include "core/savelinks.h"
#include "core/saverefusal.h"

#include <dirent.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <set>
#include <vector>

namespace {

std::mutex &NoticeMutex()
{
    static std::mutex mutex;
    return mutex;
}

StoredFileNotice &Notice()
{
    static StoredFileNotice notice;
    return notice;
}

const char kUserFolder[] = "User";

// Folders of the path, innermost first, up to and including the nearest
// one named "User"; empty when no folder of the path has that name.
std::vector<std::string> FoldersUpToUser(const std::string &path)
{
    std::vector<std::string> folders;
    std::string::size_type end = path.find_last_of('/');
    while (end != std::string::npos && end > 0) {
        const std::string folder = path.substr(0, end);
        folders.push_back(folder);
        const std::string::size_type slash = folder.find_last_of('/');
        const std::string name = slash == std::string::npos ? folder : folder.substr(slash + 1);
        if (name == kUserFolder)
            return folders;
        end = slash;
    }
    return {};
}

// A file's owner-only mode: read and write for its owner, or read only
// where the user took the owner's write bit away (a file made read-only
// stays so).
mode_t OwnerOnlyFileMode(mode_t mode)
{
    return (mode & S_IWUSR) ? 0600 : 0400;
}

} // namespace

static StoredFileWarning &Warning()
{
    static StoredFileWarning warning;
    return warning;
}

// The notices and warnings are set from the GUI thread and called from
// any thread: all are swapped and copied under one lock.
template <typename Handler>
static Handler ExchangeHandler(Handler &slot, Handler handler)
{
    std::lock_guard<std::mutex> lock(NoticeMutex());
    std::swap(slot, handler);
    return handler;
}

// The handler as it is now, to be called outside the lock.
template <typename Handler>
static Handler CopyHandler(const Handler &slot)
{
    std::lock_guard<std::mutex> lock(NoticeMutex());
    return slot;
}

// A save that failed tells why before it returns, and its caller then asks
// LastSaveError what to do with the change (a file read-only for the user
// drops it, anything else keeps it). Telling may save a file of its own (a
// notice kept for the next start, at a close): that save's outcome is not
// the one the caller asks about.
namespace {
class KeepLastSaveError
{
public:
    KeepLastSaveError() : m_error(LastSaveError()) {}
    ~KeepLastSaveError() { NoteSaveError(m_error); }
    KeepLastSaveError(const KeepLastSaveError &) = delete;
    KeepLastSaveError &operator=(const KeepLastSaveError &) = delete;

private:
    const int m_error;
};
} // namespace

// Calls the handler outside the lock, or writes the line when none is set.
static void CallHandler(const std::function<void(const std::string &, const std::string &)> &slot,
                        const std::string &first, const std::string &aside, const char *format)
{
    const KeepLastSaveError kept;
    const auto handler = CopyHandler(slot);
    if (handler)
        handler(first, aside);
    else
        std::fprintf(stderr, format, first.c_str(), aside.c_str());
}

StoredFileNotice SetStoredFileNotice(StoredFileNotice notice)
{
    return ExchangeHandler(Notice(), std::move(notice));
}

void TellStoredFileSetAside(const std::string &path, const std::string &aside)
{
    CallHandler(Notice(), path, aside, "Stored file %s could not be read; kept as %s\n");
}

static StoredFileConvertedNotice &ConvertedNotice()
{
    static StoredFileConvertedNotice notice;
    return notice;
}

StoredFileConvertedNotice SetStoredFileConvertedNotice(StoredFileConvertedNotice notice)
{
    return ExchangeHandler(ConvertedNotice(), std::move(notice));
}

void TellStoredFileConverted(const std::string &path, const std::string &original, const std::string &encoding)
{
    const KeepLastSaveError kept;
    const StoredFileConvertedNotice handler = CopyHandler(ConvertedNotice());
    if (handler)
        handler(path, original, encoding);
    else
        std::fprintf(stderr, "Stored file %s was read as %s and is saved as UTF-8; the original is kept as %s\n",
                     path.c_str(), encoding.c_str(), original.c_str());
}

StoredFileWarning SetStoredFileWarning(StoredFileWarning warning)
{
    return ExchangeHandler(Warning(), std::move(warning));
}

void WarnStoredFileSetAside(const std::string &textKey, const std::string &aside)
{
    CallHandler(Warning(), textKey, aside, "%s %s\n");
}

const char kStoredFileReadOnlyKey[] = "Tip.A stored file is read-only: it is left as it is and the change is not saved:";

bool StoredFileIsReadOnly(const std::string &path)
{
    return SaveLeavesFile(path);
}

static std::set<std::string> &ReadOnlyTold()
{
    static std::set<std::string> told;
    return told;
}

void TellStoredFileReadOnly(const std::string &path)
{
    {
        std::lock_guard<std::mutex> lock(NoticeMutex());
        if (!ReadOnlyTold().insert(path).second)
            return;
    }
    WarnStoredFileSetAside(kStoredFileReadOnlyKey, path);
}

void ForgetStoredFileReadOnly(const std::string &path)
{
    std::lock_guard<std::mutex> lock(NoticeMutex());
    ReadOnlyTold().erase(path);
}

std::string SaveTarget(const std::string &path)
{
    return FollowSaveLinks(path);
}

static StoredFileStateWarning &StateWarning()
{
    static StoredFileStateWarning warning;
    return warning;
}

StoredFileStateWarning SetStoredFileStateWarning(StoredFileStateWarning warning)
{
    return ExchangeHandler(StateWarning(), std::move(warning));
}

void WarnStoredFileState(const std::string &textKey, const std::string &aside, const StoredFileStateNotice &state)
{
    const KeepLastSaveError kept;
    const StoredFileStateWarning handler = CopyHandler(StateWarning());
    if (handler) {
        handler(textKey, aside, state);
        return;
    }
    if (state.stillTrue && !state.stillTrue())
        return;
    WarnStoredFileSetAside(textKey, aside);
    if (state.shown)
        state.shown();
}

bool UnderUserFolder(const std::string &path)
{
    return !FoldersUpToUser(path).empty();
}

bool MakeOwnerOnly(const std::string &path)
{
    const std::vector<std::string> folders = FoldersUpToUser(path);
    if (folders.empty())
        return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
        if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != OwnerOnlyFileMode(st.st_mode))
            ::chmod(path.c_str(), OwnerOnlyFileMode(st.st_mode));
        else if (S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700)
            ::chmod(path.c_str(), 0700);
    }
    for (const std::string &folder : folders) {
        if (::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & 07777) != 0700)
            ::chmod(folder.c_str(), 0700);
    }
    return true;
}

namespace {

// The folder 0700 and the regular files directly in it 0600; the names of
// the folders in it when asked for.
void MakeFolderOwnerOnly(const std::string &folder, std::vector<std::string> *subfolders)
{
    struct stat st;
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 07777) != 0700)
        ::chmod(folder.c_str(), 0700);
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string full = folder + "/" + name;
        if (::lstat(full.c_str(), &st) != 0)
            continue;
        if (S_ISREG(st.st_mode) && (st.st_mode & 07777) != OwnerOnlyFileMode(st.st_mode))
            ::chmod(full.c_str(), OwnerOnlyFileMode(st.st_mode));
        else if (S_ISDIR(st.st_mode) && subfolders)
            subfolders->push_back(full);
    }
    ::closedir(dir);
}

} // namespace

void MakeStoresOwnerOnly(const std::string &userRoot)
{
    struct stat st;
    // The User folder itself may be a link to where the data lives; what
    // lies below it is never followed through a link.
    if (userRoot.empty() || ::stat(userRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return;
    std::vector<std::string> users;
    MakeFolderOwnerOnly(userRoot, &users);
    for (const std::string &user : users) {
        MakeFolderOwnerOnly(user, nullptr);
        const std::string maps = user + "/maps";
        if (::lstat(maps.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            MakeFolderOwnerOnly(maps, nullptr);
    }
}
