/*
 * Keeps one user's record and device list and moves them between memory and a Userinfo XML
 * document. Load reads the file, empties the list and hands the document to ParseDocument; Save
 * goes the other way through BuildDocument. Additions and updates of devices go by DeviceIP, while
 * removal goes by ID or by address with port. GetFirstDevice and GetNextDevice share one cursor,
 * which is told of removals and reset when the list is cleared or copied over.
 */
#include "xmluserinfo.h"

#include "xmlstore.h"

#include <tinyxml.h>

#include <cstring>
#include <string>

// The numbers have initial values in the class; the text arrays do not, and without the zeros an
// unset field would be saved as whatever bytes it held.
CXmlUserInfo::CXmlUserInfo()
{
    std::memset(UserName, 0, sizeof(UserName));
    std::memset(UserPassword, 0, sizeof(UserPassword));
    std::memset(PicturePath, 0, sizeof(PicturePath));
    std::memset(UserPhone, 0, sizeof(UserPhone));
}

CXmlUserInfo::~CXmlUserInfo() = default;

void CXmlUserInfo::SetField(char *field, size_t width, const char *text)
{
    XmlStore::CopyText(field, width, text);
}

int CXmlUserInfo::Load(const char *path)
{
    TiXmlDocument doc;
    const int read = XmlStore::ReadFile(path, &doc);
    if (read != 0)
        return read;
    // Emptied only after a successful read, and needed because ParseDocument appends to the list.
    ClearDevices();
    return ParseDocument(doc);
}

int CXmlUserInfo::Save(const char *path) const
{
    TiXmlDocument doc;
    BuildDocument(&doc);
    return XmlStore::WriteFile(doc, path);
}

int CXmlUserInfo::ParseDocument(const TiXmlDocument &doc)
{
    const TiXmlElement *root = doc.FirstChildElement("Userinfo");
    if (!root)
        return -201;

    const char *name = root->Attribute("UserName");
    const char *picture = root->Attribute("PicturePath");
    const char *phone = root->Attribute("UserPhone");
    const char *password = root->Attribute("UserPassword");
    // All four texts are checked before any field is written, so -402 here leaves the record's
    // fields as they were.
    if (!name || !picture || !phone || !password)
        return -402;
    if (!XmlStore::ReadInt(root, "UserID", &UserID) || !XmlStore::ReadInt(root, "UserType", &UserType)
        || !XmlStore::ReadInt(root, "UserPower", &UserPower))
        return -401;
    SetText(UserName, name);
    SetText(PicturePath, picture);
    SetText(UserPhone, phone);
    SetText(UserPassword, password);

    for (const TiXmlElement *el = root->FirstChildElement("UserDevice"); el;
         el = el->NextSiblingElement("UserDevice")) {
        const char *deviceName = el->Attribute("DeviceName");
        const char *deviceIp = el->Attribute("DeviceIP");
        if (!deviceName || !deviceIp)
            return -402;
        UserDeviceEntry entry;
        if (!XmlStore::ReadInt(el, "DeviceType", &entry.DeviceType) || !XmlStore::ReadInt(el, "DevicePort", &entry.DevicePort)
            || !XmlStore::ReadInt(el, "ID", &entry.ID))
            return -401;
        SetText(entry.DeviceName, deviceName);
        SetText(entry.DeviceIP, deviceIp);
        // Appended as it stands in the file, without AddDevice's check for a DeviceIP already
        // listed.
        m_devices.push_back(entry);
    }
    return 0;
}

int CXmlUserInfo::BuildDocument(TiXmlDocument *doc) const
{
    XmlStore::AddDeclaration(doc);
    TiXmlElement *root = new TiXmlElement("Userinfo");
    XmlStore::SetText(root, "UserName", UserName, sizeof(UserName));
    XmlStore::SetText(root, "PicturePath", PicturePath, sizeof(PicturePath));
    XmlStore::SetText(root, "UserPhone", UserPhone, sizeof(UserPhone));
    XmlStore::SetText(root, "UserPassword", UserPassword, sizeof(UserPassword));
    XmlStore::SetUnsigned(root, "UserID", static_cast<uint32_t>(UserID));
    XmlStore::SetSigned(root, "UserType", UserType);
    XmlStore::SetSigned(root, "UserPower", UserPower);
    for (const UserDeviceEntry &entry : m_devices) {
        TiXmlElement *el = new TiXmlElement("UserDevice");
        XmlStore::SetText(el, "DeviceName", entry.DeviceName, sizeof(entry.DeviceName));
        XmlStore::SetText(el, "DeviceIP", entry.DeviceIP, sizeof(entry.DeviceIP));
        XmlStore::SetSigned(el, "DeviceType", entry.DeviceType);
        XmlStore::SetSigned(el, "DevicePort", entry.DevicePort);
        XmlStore::SetUnsigned(el, "ID", static_cast<uint32_t>(entry.ID));
        root->LinkEndChild(el);
    }
    doc->LinkEndChild(root);
    return 0;
}

int CXmlUserInfo::CopyFrom(const CXmlUserInfo *other)
{
    if (!other)
        return -1;
    // Copying onto itself would hand memcpy overlapping memory, which is undefined.
    if (other == this)
        return 0;
    UserID = other->UserID;
    std::memcpy(UserName, other->UserName, sizeof(UserName));
    std::memcpy(UserPassword, other->UserPassword, sizeof(UserPassword));
    std::memcpy(PicturePath, other->PicturePath, sizeof(PicturePath));
    std::memcpy(UserPhone, other->UserPhone, sizeof(UserPhone));
    UserType = other->UserType;
    UserPower = other->UserPower;
    m_devices = other->m_devices;
    m_deviceCursor.Reset();
    return 0;
}

CXmlUserInfo *CXmlUserInfo::Clone() const
{
    // The caller owns the copy and must delete it.
    CXmlUserInfo *copy = new CXmlUserInfo;
    copy->CopyFrom(this);
    return copy;
}

bool CXmlUserInfo::HasDeviceIP(const char *address) const
{
    if (!address)
        return false;
    for (const UserDeviceEntry &entry : m_devices) {
        // strncmp stops at the field's width, so a longer address with the same start would pass;
        // the length test turns it down.
        if (std::strncmp(entry.DeviceIP, address, sizeof(entry.DeviceIP)) == 0
            && strnlen(address, sizeof(entry.DeviceIP)) < sizeof(entry.DeviceIP))
            return true;
    }
    return false;
}

int CXmlUserInfo::AddDevice(const UserDeviceEntry &entry)
{
    // The terminators are set in a copy, as the caller's entry is const and HasDeviceIP matches no
    // address that fills the whole width. An empty DeviceIP counts like any other: a second one is
    // refused.
    UserDeviceEntry copy = entry;
    copy.DeviceName[sizeof(copy.DeviceName) - 1] = '\0';
    copy.DeviceIP[sizeof(copy.DeviceIP) - 1] = '\0';
    if (HasDeviceIP(copy.DeviceIP))
        return -1;
    m_devices.push_back(copy);
    return 0;
}

int CXmlUserInfo::UpdateDevice(const UserDeviceEntry &entry)
{
    UserDeviceEntry copy = entry;
    copy.DeviceName[sizeof(copy.DeviceName) - 1] = '\0';
    copy.DeviceIP[sizeof(copy.DeviceIP) - 1] = '\0';
    for (UserDeviceEntry &stored : m_devices) {
        if (std::strcmp(stored.DeviceIP, copy.DeviceIP) == 0) {
            // The whole entry is replaced, its ID included; its place in the list stays, so the
            // cursor needs no correction.
            stored = copy;
            return 0;
        }
    }
    return -1;
}

void CXmlUserInfo::RemoveDeviceAt(size_t index)
{
    // index must be below the list's size. The cursor is told after the erase, as the later
    // entries have moved down by one.
    m_devices.erase(m_devices.begin() + static_cast<long>(index));
    m_deviceCursor.Removed(index);
}

void CXmlUserInfo::DeleteDevice(int id)
{
    for (size_t i = 0; i < m_devices.size(); ++i) {
        if (m_devices[i].ID == id) {
            RemoveDeviceAt(i);
            // Stops at the first match: a later entry with the same ID stays.
            return;
        }
    }
}

void CXmlUserInfo::DeleteDeviceByAddress(const char *key)
{
    if (!key)
        return;
    for (size_t i = 0; i < m_devices.size(); ++i) {
        const UserDeviceEntry &entry = m_devices[i];
        // The key is compared as whole text: DeviceIP "cam1" with port 8000 gives "cam1:8000", and
        // a key with port "08000" does not match.
        std::string own(entry.DeviceIP, strnlen(entry.DeviceIP, sizeof(entry.DeviceIP)));
        own += ':';
        own += std::to_string(entry.DevicePort);
        if (own == key) {
            RemoveDeviceAt(i);
            return;
        }
    }
}

int CXmlUserInfo::ClearDevices()
{
    m_devices.clear();
    m_deviceCursor.Reset();
    return 0;
}

int CXmlUserInfo::GetFirstDevice(UserDeviceEntry &out)
{
    // The current size is passed at each step, as Devices() lets callers change the list between
    // steps; on -1 out is untouched.
    if (!m_deviceCursor.First(m_devices.size()))
        return -1;
    out = m_devices[m_deviceCursor.Pos()];
    return 0;
}

int CXmlUserInfo::GetNextDevice(UserDeviceEntry &out)
{
    if (!m_deviceCursor.Next(m_devices.size()))
        return -1;
    out = m_devices[m_deviceCursor.Pos()];
    return 0;
}
