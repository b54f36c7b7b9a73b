#ifndef FUZZTEMPFILE_H
#define FUZZTEMPFILE_H

#include <cstddef>
#include <cstdint>
#include <string>

// The file readers take a path: each input is written to one file of this process's own.
std::string WriteFuzzFile(const uint8_t *data, size_t size, const char *suffix);

#endif
