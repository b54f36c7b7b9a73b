#include "fuzztempfile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

std::string WriteFuzzFile(const uint8_t *data, size_t size, const char *suffix)
{
    const std::string path = "/tmp/orv3-fuzz-" + std::to_string(getpid()) + suffix;
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        if (size)
            std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    return path;
}
