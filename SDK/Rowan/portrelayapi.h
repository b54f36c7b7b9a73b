#ifndef PORTRELAYAPI_H
#define PORTRELAYAPI_H

// The Portrelay operations Rowan's port-server logins use, by role. A missing
// library leaves the slots null; port-server logins then fail.
struct PortrelayApi {
    // Connects to the port server: server handle, 0 on failure.
    int (*createServer)(const char *address, unsigned short port, const char *user, const char *password) = nullptr;
    // Maps a local port to the device with that id: 0 success, the local port written.
    int (*addPort)(int server, const char *deviceId, int channel, unsigned short *localPort, int waitMs) = nullptr;
    // Ends a mapping.
    void (*deletePort)(int server, unsigned short localPort) = nullptr;

    bool IsUsable() const { return createServer && addPort && deletePort; }

    // Binds libPortrelay.so in the folder of this plug-in (loaded once and kept).
    static PortrelayApi Load();
};

#endif
