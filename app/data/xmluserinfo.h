#ifndef XMLUSERINFO_H
#define XMLUSERINFO_H

#include "userdeviceentry.h"
#include "walkcursor.h"

#include <cstdint>
#include <vector>

class TiXmlDocument;

// The bits of a user's rights word (UserPower).
enum UserRights {
    RightMonitorPlan = 0,
    RightPlayback = 1,
    RightPtzControl = 2,
    RightBackup = 3,
    RightDeviceManage = 4,
    RightDecoderManage = 5, // the TV wall
    RightAlarmLink = 6,
    RightEmap = 7,
};

// The record of one user, kept in userinfo.xml of that user's folder. The
// password is stored as the enciphered text the login makes; this store
// never enciphers or deciphers. Used on the GUI thread only.
//
// Results: 0, -101 null or empty path, -102 the file cannot be read, parsed
// or written, -201 no Userinfo root, -401 a number or -402 a text attribute
// missing (what was read before stays), -1 not found or refused.
class CXmlUserInfo
{
public:
    CXmlUserInfo();
    ~CXmlUserInfo();
    CXmlUserInfo(const CXmlUserInfo &) = delete;
    CXmlUserInfo &operator=(const CXmlUserInfo &) = delete;

    // A file that cannot be read leaves the record as it was; otherwise the
    // device list is emptied and the record filled from the file.
    int Load(const char *path);
    // Replaces the file whole; a failed write leaves the old file. A new
    // file is readable by its owner only.
    [[nodiscard]] int Save(const char *path) const;
    int ParseDocument(const TiXmlDocument &doc);
    int BuildDocument(TiXmlDocument *doc) const;

    // -1 for a null argument.
    int CopyFrom(const CXmlUserInfo *other);
    int CopyFrom(const CXmlUserInfo &other) { return CopyFrom(&other); }
    CXmlUserInfo *Clone() const;

    bool HasDeviceIP(const char *address) const;
    // -1 when an entry already has the same DeviceIP.
    int AddDevice(const UserDeviceEntry &entry);
    // Replaces the first entry with the same DeviceIP; -1 when none.
    int UpdateDevice(const UserDeviceEntry &entry);
    void DeleteDevice(int id);
    // key: "address:port".
    void DeleteDeviceByAddress(const char *key);
    int ClearDevices();
    int GetFirstDevice(UserDeviceEntry &out);
    int GetNextDevice(UserDeviceEntry &out);
    // The device list, read and edited in place by the user pages.
    std::vector<UserDeviceEntry> &Devices() { return m_devices; }
    const std::vector<UserDeviceEntry> &Devices() const { return m_devices; }

    // Texts are zero-terminated UTF-8; set them with SetText so that they
    // stay within their fields.
    int32_t UserID = 0;
    char UserName[256];
    char UserPassword[256];
    char PicturePath[256];
    char UserPhone[128];
    int32_t UserType = 0;  // 0 normal user, 1 system manager
    int32_t UserPower = 0; // rights word

    template <size_t N> static void SetText(char (&field)[N], const char *text) { SetField(field, N, text); }

private:
    static void SetField(char *field, size_t width, const char *text);
    void RemoveDeviceAt(size_t index);

    std::vector<UserDeviceEntry> m_devices;
    WalkCursor m_deviceCursor;
};

#endif
