/*
 * Holds five 0xAARRGGBB colours; types 0 and 3 share green.
 */
#include "recordtypecolors.h"

const quint32 g_recordTypeColors[5] = {
    0xFF00FF00u, // 0
    0xFFFF0000u, // 1
    0xFFFFFF00u, // 2
    0xFF00FF00u, // 3
    0xFF0000FFu, // 4
};
