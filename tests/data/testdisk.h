// The disk as SQLite meets it, made full or slow at will: a file system
// layer over SQLite's own, made the default for every connection opened
// after Install(). A full disk fails each write as a disk without room
// does (SQLITE_FULL), and so does each growth of a write-ahead log's
// index; a slow one makes each sync take the given time.
#ifndef TESTDISK_H
#define TESTDISK_H

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace TestDisk {

inline std::atomic<bool> &Full()
{
    static std::atomic<bool> full{false};
    return full;
}

inline std::atomic<int> &SyncMs()
{
    static std::atomic<int> ms{0};
    return ms;
}

// Syncs since the start (counted as they begin).
inline std::atomic<int> &Syncs()
{
    static std::atomic<int> syncs{0};
    return syncs;
}

struct File {
    sqlite3_file base;
    sqlite3_file *real; // the lower layer's file, right after this one
};

inline sqlite3_vfs *&Lower()
{
    static sqlite3_vfs *lower = nullptr;
    return lower;
}

inline sqlite3_file *Real(sqlite3_file *f)
{
    return reinterpret_cast<File *>(f)->real;
}

inline int Close(sqlite3_file *f)
{
    return Real(f)->pMethods->xClose(Real(f));
}
inline int Read(sqlite3_file *f, void *b, int n, sqlite3_int64 o)
{
    return Real(f)->pMethods->xRead(Real(f), b, n, o);
}
inline int Write(sqlite3_file *f, const void *b, int n, sqlite3_int64 o)
{
    return Full() ? SQLITE_FULL : Real(f)->pMethods->xWrite(Real(f), b, n, o);
}
inline int Truncate(sqlite3_file *f, sqlite3_int64 size)
{
    return Real(f)->pMethods->xTruncate(Real(f), size);
}
inline int Sync(sqlite3_file *f, int flags)
{
    ++Syncs();
    if (const int ms = SyncMs())
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return Real(f)->pMethods->xSync(Real(f), flags);
}
inline int FileSize(sqlite3_file *f, sqlite3_int64 *size)
{
    return Real(f)->pMethods->xFileSize(Real(f), size);
}
inline int Lock(sqlite3_file *f, int l)
{
    return Real(f)->pMethods->xLock(Real(f), l);
}
inline int Unlock(sqlite3_file *f, int l)
{
    return Real(f)->pMethods->xUnlock(Real(f), l);
}
inline int CheckReservedLock(sqlite3_file *f, int *out)
{
    return Real(f)->pMethods->xCheckReservedLock(Real(f), out);
}
inline int FileControl(sqlite3_file *f, int op, void *arg)
{
    return Real(f)->pMethods->xFileControl(Real(f), op, arg);
}
inline int SectorSize(sqlite3_file *f)
{
    return Real(f)->pMethods->xSectorSize(Real(f));
}
inline int DeviceCharacteristics(sqlite3_file *f)
{
    return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
}
inline int ShmMap(sqlite3_file *f, int region, int size, int extend, void volatile **out)
{
    // A full disk cannot grow the write-ahead log's index either.
    if (Full() && extend)
        return SQLITE_FULL;
    return Real(f)->pMethods->xShmMap(Real(f), region, size, extend, out);
}
inline int ShmLock(sqlite3_file *f, int offset, int n, int flags)
{
    return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
}
inline void ShmBarrier(sqlite3_file *f)
{
    Real(f)->pMethods->xShmBarrier(Real(f));
}
inline int ShmUnmap(sqlite3_file *f, int deleteFlag)
{
    return Real(f)->pMethods->xShmUnmap(Real(f), deleteFlag);
}
inline int Fetch(sqlite3_file *f, sqlite3_int64 o, int n, void **out)
{
    return Real(f)->pMethods->xFetch(Real(f), o, n, out);
}
inline int Unfetch(sqlite3_file *f, sqlite3_int64 o, void *p)
{
    return Real(f)->pMethods->xUnfetch(Real(f), o, p);
}

inline const sqlite3_io_methods *Methods()
{
    static const sqlite3_io_methods methods = {3, &Close, &Read, &Write, &Truncate, &Sync, &FileSize, &Lock, &Unlock,
                                               &CheckReservedLock, &FileControl, &SectorSize, &DeviceCharacteristics,
                                               &ShmMap, &ShmLock, &ShmBarrier, &ShmUnmap, &Fetch, &Unfetch};
    return &methods;
}

inline int Open(sqlite3_vfs *, const char *name, sqlite3_file *f, int flags, int *outFlags)
{
    File *file = reinterpret_cast<File *>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file *>(file + 1);
    const int rc = Lower()->xOpen(Lower(), name, file->real, flags, outFlags);
    if (file->real->pMethods)
        file->base.pMethods = Methods();
    return rc;
}

// Makes the layer SQLite's default; once per process, before the log opens.
inline bool Install()
{
    static sqlite3_vfs vfs;
    if (Lower())
        return true;
    Lower() = sqlite3_vfs_find(nullptr);
    if (!Lower())
        return false;
    vfs = *Lower();
    vfs.zName = "orv3-testdisk";
    vfs.szOsFile = int(sizeof(File)) + Lower()->szOsFile;
    vfs.xOpen = &Open;
    return sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
}

} // namespace TestDisk

#endif
