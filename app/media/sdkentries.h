#ifndef SDKENTRIES_H
#define SDKENTRIES_H

// One adapter and one play library as SDK/SDKInfo.xml lists them. Texts are 8-bit (UTF-8 here), zero-terminated,
// cut to 255 bytes.
struct NetSdkEntry
{
    int fac = 0;          // factory code, 0..11: indexes the decode table
    int decode = -1;      // factory code of the play library that decodes this adapter's streams
    char path[256] = {};  // library file, relative to the SDK folder
    char Dirpath[256] = {};  // folder relative to the SDK folder, current while the library loads
    char Info[256] = {};  // translation key of the make's display name
};

struct PlaySdkEntry
{
    int fac = 0;
    char path[256] = {};
    char Dirpath[256] = {};
};

// Adapter factory codes index a table of this many entries.
enum { SDK_DECODE_TABLE_SIZE = 12 };

#endif
