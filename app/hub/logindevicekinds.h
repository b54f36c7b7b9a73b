#ifndef LOGINDEVICEKINDS_H
#define LOGINDEVICEKINDS_H

// The adapter interface's codes the login module's files share.
namespace logindevice {
// Message-callback kinds of the adapter interface.
enum { CALLBACK_ALARM = 0, CALLBACK_DISCONNECT = 3 };
// A log-out's reason: the device is logged out to be logged in again (its settings changed).
enum { LOGOUT_TO_RELOGIN = 13 };
} // namespace logindevice

#endif
