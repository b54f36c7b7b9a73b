#ifndef DEVICELISTNAMES_H
#define DEVICELISTNAMES_H

// The element names of the stored device list (data.xml), shared by its
// store and the merge of another program's change.
namespace DeviceListNames {
constexpr const char *kGlobalID = "GlobalID";
constexpr const char *kDeviceInfo = "DeviceInfo";
constexpr const char *kDevice = "Device";
constexpr const char *kOrgInfo = "OrgInfo";
constexpr const char *kOrg = "Org";
} // namespace DeviceListNames

#endif
