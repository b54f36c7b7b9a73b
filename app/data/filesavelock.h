#ifndef FILESAVELOCK_H
#define FILESAVELOCK_H

#include <string>

// A save of a file another copy of the program may save too (two programs
// on one device list in a shared folder): "<path>.lock" held (flock) across
// the re-read of the file, the merge of the other copy's change and the
// rename of the new file over it, so that no copy's rename falls between
// another's re-read and rename. The lock goes with its holder (a killed
// copy holds nothing), and its file is removed by its holder before it lets
// go, so nothing is left beside the list.
class FileSaveLock
{
public:
    FileSaveLock() = default;
    ~FileSaveLock();
    FileSaveLock(const FileSaveLock &) = delete;
    FileSaveLock &operator=(const FileSaveLock &) = delete;

    enum class Result { Held, Busy, NoLock };
    // Held; Busy when another copy still held it after waitMs; NoLock when
    // no lock file can be made or opened (a disk or folder that takes no
    // file, where the save itself is refused): the save goes on without.
    Result Take(const std::string &path, int waitMs);

private:
    int m_fd = -1;
    std::string m_path;
};

#endif
