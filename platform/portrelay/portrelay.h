// Portrelay: the maker's port-mapping server library (our stand-in). A device that is reached through the maker's
// relay service is mapped to a local TCP port on 127.0.0.1; whoever connects there talks to the device.
//
// The library is libPortrelay.so in the Rowan adapter's folder of the run folder (SDK/Rowan/); the functions below
// are its only exports, bound by name. The relay service is devsim's control port (its "relay-login" and "relay"
// commands); the relay's address must be a loopback address.
//
// What callers rely on:
// - Handles and ports: a server handle is > 0, 0 on failure. A mapped local port lives until Portrelay_DeletePort
//   (or the server's destruction); every connection made to it is forwarded to the device, both ways, until either
//   side closes it. Deleting the port closes the listener and every forwarded connection before it returns.
// - All functions are thread-safe.
#ifndef PORTRELAY_H
#define PORTRELAY_H

#ifdef __cplusplus
extern "C" {
#endif

#define PORTRELAY_EXPORT __attribute__((visibility("default")))

enum PortrelayResult {
    PORTRELAY_OK = 0,
    PORTRELAY_ERR_ARGUMENT = 1,   // bad handle or argument
    PORTRELAY_ERR_CONNECT = 2,    // the relay service does not answer
    PORTRELAY_ERR_REFUSED = 3,    // the relay refused the account, or does not know the device / it is offline
    PORTRELAY_ERR_LOCAL = 4,      // no local port could be opened
    PORTRELAY_ERR_ADDRESS = 5     // the relay or the device is not on loopback
};

// Logs in to the relay service at address:port. Returns the server handle, 0 on failure.
PORTRELAY_EXPORT int Portrelay_CreateDevicePortServer(const char *address, unsigned short port, const char *user,
                                                      const char *password);
// Maps the device known to the relay as deviceId (its name) to a new local port, written to *localPort.
// channel: the device's service to reach; 1 is its command port (the only one). Returns PORTRELAY_OK or an error.
PORTRELAY_EXPORT int Portrelay_AddPortByChannel(int server, const char *deviceId, int channel,
                                                unsigned short *localPort, int waitMs);
// Closes the local port and its forwarded connections. Unknown ports are ignored.
PORTRELAY_EXPORT void Portrelay_DeletePort(int server, unsigned short localPort);
// Deletes every port of the server and forgets it.
PORTRELAY_EXPORT void Portrelay_DestroyDevicePortServer(int server);

#ifdef __cplusplus
}
#endif

#endif // PORTRELAY_H
