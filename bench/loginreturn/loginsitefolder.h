// The run folder of bench_loginsite: the program laid out with its adapters (and the scriptable adapter beside them
// when a site has devices on it), the administrator's automatic log-in, the site's devices in one group, the
// recorder's four panes restored.
#ifndef LOGINSITEFOLDER_H
#define LOGINSITEFOLDER_H

#include <QString>

#include <string>
#include <sys/types.h>
#include <vector>

struct SiteDevice
{
    int id = 0;
    QString name;
    std::string address;
    int port = 0;
    int channels = 4;
    int factory = 0;
    QString password;
    // How the device is reached (the list's bIp): 0 its address, 3 its name at the maker's server (address: the
    // name), the relay's answer its way.
    int addressKind = 0;
};

// devices: the site (the recorder first); panes: the recorder's channels restored into live panes 1..panes.
// fakeAdapter (null: none): the scriptable adapter listed as factory fakeFactory. False (told on the error output)
// on failure.
bool MakeSiteFolder(const QString &root, const std::vector<SiteDevice> &devices, int panes, const char *fakeAdapter,
                    int fakeFactory);

// The run folder given to that user, links left as they are.
bool GiveTo(const QString &root, uid_t user);

#endif
