#ifndef DEVICEDEFAULTS_H
#define DEVICEDEFAULTS_H

#include <QString>

// Login defaults the device dialog offers for a model the operator picks.
// The makers' factory passwords are settings of the installation
// ("DeviceDefaults/Password<factory code>" in the global Config.ini), whose
// defaults are the makers' own, so that an installation may change them.
namespace DeviceDefaults {

// The port offered when nothing else is known: "3333" for OEM type 2,
// otherwise "34567".
QString Port(int oemType);
// The port for a factory code, or the default port.
QString PortFor(int factory, int oemType);
// The password for a factory code: the setting, else the maker's default;
// empty for makers without one.
QString PasswordFor(int factory);

} // namespace DeviceDefaults

#endif
