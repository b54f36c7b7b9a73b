// What the benchmarks print about the process itself: resident memory, the heap the allocator has handed out,
// threads and open descriptors.
#ifndef BENCHFIGURES_H
#define BENCHFIGURES_H

#include <dirent.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

// Resident memory in KiB as it stands, the allocator's free pages included.
inline long ResidentNowKb()
{
    long pages = 0, resident = 0;
    if (FILE *f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Resident memory in KiB, once the allocator has handed back what it holds free.
inline long ResidentKb()
{
    malloc_trim(0);
    return ResidentNowKb();
}

// Bytes the allocator has handed out and not had back, in KiB: the heap the program holds, without the
// allocator's free pages or the pictures mapped by the decoders.
inline long HeapKb()
{
    return long(mallinfo2().uordblks / 1024);
}

// What the allocator holds from the system in KiB: its arenas and its separately mapped blocks.
inline long HeapFromSystemKb()
{
    const struct mallinfo2 m = mallinfo2();
    return long((m.arena + m.hblkhd) / 1024);
}

// Entries of a /proc folder of this process (tasks, descriptors).
inline int ProcEntries(const char *folder)
{
    int n = 0;
    if (DIR *d = opendir(folder)) {
        while (const dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n;
}

inline int ThreadCount() { return ProcEntries("/proc/self/task"); }

// The process's threads by name, "name count" pairs in name order.
inline std::map<std::string, int> ThreadNames()
{
    std::map<std::string, int> names;
    if (DIR *d = opendir("/proc/self/task")) {
        while (const dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            char path[300];
            std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
            char name[32] = {};
            if (FILE *f = std::fopen(path, "r")) {
                if (std::fgets(name, sizeof name, f))
                    name[std::strcspn(name, "\n")] = 0;
                std::fclose(f);
            }
            ++names[name];
        }
        closedir(d);
    }
    return names;
}
inline int DescriptorCount() { return ProcEntries("/proc/self/fd") - 1; } // less the one reading the folder

#endif
