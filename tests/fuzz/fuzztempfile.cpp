#include "fuzztempfile.h"

#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <set>
#include <string>
#include <unistd.h>

namespace {

const char kFolder[] = "/tmp";

// The files of this process: its inputs, what the stores wrote beside them, and the copies they kept of an input
// before a write ("<file>.<kind>-<time>").
std::set<std::string> &Prefixes()
{
    static std::set<std::string> prefixes;
    return prefixes;
}

// Removes the copies and what was written beside the inputs, and the inputs themselves when asked.
void RemoveBeside(bool inputs)
{
    DIR *dir = ::opendir(kFolder);
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        for (const std::string &prefix : Prefixes()) {
            const bool beside = name.size() > prefix.size() + 1 && name.compare(0, prefix.size(), prefix) == 0
                                && name[prefix.size()] == '.';
            if (beside || (inputs && name == prefix))
                std::remove((std::string(kFolder) + "/" + name).c_str());
        }
    }
    ::closedir(dir);
}

void RemoveAll()
{
    RemoveBeside(true);
}

} // namespace

std::string WriteFuzzFile(const uint8_t *data, size_t size, const char *suffix)
{
    const std::string name = "orv3-fuzz-" + std::to_string(getpid()) + suffix;
    if (Prefixes().empty())
        std::atexit(&RemoveAll);
    Prefixes().insert(name);
    RemoveBeside(false);
    const std::string path = std::string(kFolder) + "/" + name;
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
