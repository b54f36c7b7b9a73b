#ifndef DEVICEINFO_H
#define DEVICEINFO_H

#include <cstddef>
#include <cstdint>
#include <vector>

// One device as the whole program speaks of it. The record is copied as one
// 580-byte block between pages, modules and adapters, so every field keeps
// its byte position. Records are shared by reference count: the data
// manager's table holds one reference, and every lookup that hands out a
// pointer has added one that the caller gives back with Release().
//
// TreeItem carried a pointer in the 32-bit program; here it carries a token
// of the process-wide handle table (app/core/handletable.h), never a pointer.
struct DEVICE_INFO
{
    uint32_t ID;
    char DevName[64];
    char Adress[256];
    char UserName[64];
    char PassWord[64];
    char MAC[40];
    int32_t TotalChannel;
    int32_t AlarmChannel;
    int32_t AlarmOutChannel;
    int32_t DiskNum;
    int32_t DigitChannel;
    int32_t DevValue;
    int32_t LoginHandle;
    int32_t Port;
    int32_t OrgID;
    uint32_t TreeItem;
    int32_t DevType;
    int32_t DevFac;
    char Reserved1[20];
    int32_t bIp;
    uint8_t DevFlag1;
    uint8_t DevFlag2;
    char Reserved2[10];
    int32_t RefCount;

    // Adds one reference; returns the new count. Safe on any thread.
    int AddRef();
    // Drops one reference and deletes the record when the count falls below
    // 1; returns the count after the drop. Only records made with new.
    int Release();
    // Copies every byte of the other record except RefCount.
    void Assign(const DEVICE_INFO &other);
    // Zeroes all 580 bytes, RefCount included.
    void Clear();

    // The tree item behind the TreeItem token; null when none.
    void *GetTreeItem() const;
    // Stores the item's token (0 for null).
    void SetTreeItem(const void *item);

    // Copies text into one of the fixed text fields, cut at a character
    // boundary so that it always ends with a NUL inside the field.
    static void SetText(char *field, size_t width, const char *text);
};

static_assert(sizeof(DEVICE_INFO) == 580, "DEVICE_INFO is 580 bytes");
static_assert(offsetof(DEVICE_INFO, DevName) == 4, "layout");
static_assert(offsetof(DEVICE_INFO, Adress) == 68, "layout");
static_assert(offsetof(DEVICE_INFO, UserName) == 324, "layout");
static_assert(offsetof(DEVICE_INFO, PassWord) == 388, "layout");
static_assert(offsetof(DEVICE_INFO, MAC) == 452, "layout");
static_assert(offsetof(DEVICE_INFO, TotalChannel) == 492, "layout");
static_assert(offsetof(DEVICE_INFO, AlarmChannel) == 496, "layout");
static_assert(offsetof(DEVICE_INFO, AlarmOutChannel) == 500, "layout");
static_assert(offsetof(DEVICE_INFO, DiskNum) == 504, "layout");
static_assert(offsetof(DEVICE_INFO, DigitChannel) == 508, "layout");
static_assert(offsetof(DEVICE_INFO, DevValue) == 512, "layout");
static_assert(offsetof(DEVICE_INFO, LoginHandle) == 516, "layout");
static_assert(offsetof(DEVICE_INFO, Port) == 520, "layout");
static_assert(offsetof(DEVICE_INFO, OrgID) == 524, "layout");
static_assert(offsetof(DEVICE_INFO, TreeItem) == 528, "layout");
static_assert(offsetof(DEVICE_INFO, DevType) == 532, "layout");
static_assert(offsetof(DEVICE_INFO, DevFac) == 536, "layout");
static_assert(offsetof(DEVICE_INFO, bIp) == 560, "layout");
static_assert(offsetof(DEVICE_INFO, DevFlag1) == 564, "layout");
static_assert(offsetof(DEVICE_INFO, DevFlag2) == 565, "layout");
static_assert(offsetof(DEVICE_INFO, RefCount) == 576, "layout");

// One group (area) of devices. The third field travels with the group in
// memory only and is never written to data.xml.
struct GroupEntry
{
    int32_t ParentID = 0;
    int32_t ID = 0;
    int32_t Value = 0;
    char Name[64] = {};
    std::vector<int32_t> Children;

    void SetName(const char *text) { DEVICE_INFO::SetText(Name, sizeof(Name), text); }
};

// One row of a group's device states: group, device, login handle, factory
// code, login state.
struct DeviceStateEntry
{
    int32_t GroupID;
    int32_t DeviceID;
    int32_t LoginHandle;
    int32_t DevFac;
    int32_t LoginState;
};
static_assert(sizeof(DeviceStateEntry) == 20, "DeviceStateEntry is 20 bytes");

#endif
