#ifndef DDRAWMONITORS_H
#define DDRAWMONITORS_H

#include <QPoint>
#include <QRect>
#include <QSize>

#include <array>
#include <functional>
#include <mutex>
#include <vector>

class QWidget;

using DDrawGuid = std::array<unsigned char, 16>;

struct DDrawDevice
{
    DDrawGuid guid{};
    void *monitor = nullptr;
};

// What the display device lookup asks of the system: the display devices, and which monitor shows a window or a
// point. The default runs over Qt's screens; tests put their own in.
class CDisplaySystem
{
public:
    // Called per device in enumeration order with its GUID (null for the primary display driver entry) and its
    // monitor; false stops the enumeration.
    using DeviceVisitor = std::function<bool(const DDrawGuid *guid, void *monitor)>;

    virtual ~CDisplaySystem() = default;
    // 0, or an error.
    virtual int EnumerateDevices(const DeviceVisitor &visit) = 0;
    virtual void *MonitorFromWindow(QWidget *window) = 0;  // the nearest monitor
    virtual void *MonitorFromPoint(QPoint point) = 0;      // null when no monitor shows the point
    virtual QRect WindowRect(QWidget *window) = 0;         // on the desktop
    virtual QSize PrimaryScreenSize() = 0;
};

// The process-wide list of display devices with the monitor each drives.
class CDDrawMonitors
{
public:
    static CDDrawMonitors *GetInstance();
    // Replaces the system the list is filled from (null: Qt's screens) and forgets the list.
    static void SetDisplaySystem(CDisplaySystem *system);

    // Fills the list once; 0, or the enumeration's error (the list then stays unfilled).
    int Enumerate();
    // The device GUID for the window (null: the primary display driver) and its monitor's origin. Returns 0.
    int FindDevice(QWidget *window, const DDrawGuid **guid, int *monitorLeft, int *monitorTop);
    // The enumeration callback: a device without a GUID is skipped. Returns 1 (go on).
    static int EnumCallback(const DDrawGuid *guid, const char *description, const char *driver, void *context,
                            void *monitor);

    std::vector<DDrawDevice> Devices() const { return m_devices; }

private:
    CDDrawMonitors() = default;
    CDisplaySystem *System();

    std::vector<DDrawDevice> m_devices;
    std::recursive_mutex m_listMutex;
    bool m_enumerated = false;
};

#endif
