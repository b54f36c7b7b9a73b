/*
 * Converts IPv4 addresses between dotted text and numbers that hold the first part in the lowest
 * byte.
 */
#include "ipv4text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

unsigned int DottedToIpv4(const char *szText)
{
    if (!szText)
        return 0;
    unsigned int parts[4] = {0, 0, 0, 0};
    const char *p = szText;
    for (int i = 0; i < 3; ++i) {
        const char *dot = strchr(p, '.');
        if (!dot)
            return 0;
        char number[4] = {0, 0, 0, 0};
        const size_t n = size_t(dot - p) < 3 ? size_t(dot - p) : 3;
        memcpy(number, p, n);
        parts[i] = unsigned(atoi(number)) & 0xFF;
        p = dot + 1;
    }
    parts[3] = unsigned(atoi(p)) & 0xFF;
    return parts[0] | (parts[1] << 8) | (parts[2] << 16) | (parts[3] << 24);
}

void Ipv4ToDotted(const unsigned char pBytes[4], char *pOut, int nOutSize)
{
    if (!pOut || nOutSize <= 0)
        return;
    snprintf(pOut, size_t(nOutSize), "%u.%u.%u.%u", pBytes[0], pBytes[1], pBytes[2], pBytes[3]);
}
