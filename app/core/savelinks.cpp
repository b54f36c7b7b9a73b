#include "savelinks.h"

#include "saverefusal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

std::string FolderOf(const std::string &path)
{
    const std::string::size_type slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The owner of the folder the name stands in; -1 when it cannot be read.
uid_t FolderOwner(const std::string &path)
{
    struct stat st;
    return ::stat(FolderOf(path).c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

// The owner of what the path names (links followed), or of the folder it
// would be made in when it is not there.
uid_t OwnerOfEnd(const std::string &path)
{
    struct stat st;
    if (::stat(path.c_str(), &st) == 0)
        return st.st_uid;
    return FolderOwner(path);
}

} // namespace

std::string FollowSaveLinks(const std::string &path, bool *refused)
{
    if (refused)
        *refused = false;
    const uid_t self = ::geteuid();
    // The owner of the last link followed that is neither the running
    // user's nor root's: what the chain ends in must be his.
    uid_t lender = self;
    std::string current = path;
    for (int links = 0; links <= 40; ++links) {
        struct stat st;
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            if (lender != self && OwnerOfEnd(current) != lender)
                break;
            return current;
        }
        if (st.st_uid != self && st.st_uid != 0) {
            if (st.st_uid != FolderOwner(current))
                break;
            lender = st.st_uid;
        }
        std::vector<char> buffer(size_t(st.st_size > 0 ? st.st_size : 255) + 1);
        ssize_t n;
        // The link may change between the two calls: read until it fits.
        while ((n = ::readlink(current.c_str(), buffer.data(), buffer.size())) >= ssize_t(buffer.size()))
            buffer.resize(buffer.size() * 2);
        if (n <= 0)
            return path;
        const std::string to(buffer.data(), size_t(n));
        const std::string::size_type slash = current.find_last_of('/');
        current = to[0] == '/' || slash == std::string::npos ? to : current.substr(0, slash + 1) + to;
        if (links == 40)
            return path;
    }
    if (refused)
        *refused = true;
    return path;
}

bool SaveLeavesFile(const std::string &path)
{
    if (path.empty())
        return false;
    bool refused = false;
    const std::string target = FollowSaveLinks(path, &refused);
    return refused || FileReadOnlyForUser(target);
}
