#ifndef IMONITORPROJECTHANDLER_H
#define IMONITORPROJECTHANDLER_H

#include <QByteArray>

class XMLChannel;

// What the tour runner needs of the live panes. Pane i is live pane i
// (0-63). The runner calls these on the GUI thread only.
class IMonitorProjectHandler
{
public:
    // True when the pane shows video the tour did not open, or does not exist.
    virtual bool IsPaneBusy(int pane) = 0;
    // Closes panes 0 to count - 1, whoever opened them.
    virtual int ClosePanes(int count) = 0;
    // "device:channel" of the pane ("0:0" when idle), empty for no pane.
    virtual QByteArray GetPaneChannel(int pane) = 0;
    virtual int OpenChannel(XMLChannel *channel, int pane) = 0;
    virtual int GotoPreset(int deviceId, int channel, int preset, int pane) = 0;
    // Closes the pane unless the user shows that channel in it.
    virtual int CloseChannel(int deviceId, int channel, int pane) = 0;

protected:
    // Never deleted through the interface.
    ~IMonitorProjectHandler() = default;
};

#endif
