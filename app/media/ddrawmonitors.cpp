/*
 * Keeps a list of display devices and finds which one shows a window, and where that monitor's
 * origin lies on the desktop. Enumerate fills m_devices once through EnumCallback; FindDevice then
 * matches the window's monitor against the list and probes points along the desktop to find the
 * monitor's edges. Everything asked of the system goes through a CDisplaySystem, by default the
 * one over Qt's screens, and SetDisplaySystem swaps it and empties the list.
 */
#include "ddrawmonitors.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <cstring>

namespace {

// Qt's screens as display devices: the primary display driver entry first, then one device per screen with a GUID
// made from its name and place.
class CQtDisplaySystem : public CDisplaySystem
{
public:
    int EnumerateDevices(const DeviceVisitor &visit) override
    {
        if (!qGuiApp)
            return -1;
        if (!visit(nullptr, QGuiApplication::primaryScreen()))
            return 0;
        for (QScreen *screen : QGuiApplication::screens()) {
            DDrawGuid guid{};
            const QByteArray name = screen->name().toUtf8();
            // The GUID takes up to 12 bytes of the name, zero-filled when shorter, and 4 bytes of
            // place, so screens of the same name still differ. A screen at (1920, 0) gets the
            // place 1920 * 31 + 0 = 59520.
            std::memcpy(guid.data(), name.constData(), size_t(qMin(name.size(), 12)));
            const QRect g = screen->geometry();
            const quint32 place = quint32(g.x()) * 31u + quint32(g.y());
            std::memcpy(guid.data() + 12, &place, 4);
            if (!visit(&guid, screen))
                break;
        }
        return 0;
    }
    void *MonitorFromWindow(QWidget *window) override
    {
        if (!window || !qGuiApp)
            return QGuiApplication::primaryScreen();
        // The window's centre decides; when it lies on no screen, the screen Qt assigns to the
        // widget is used.
        QScreen *s = QGuiApplication::screenAt(WindowRect(window).center());
        return s ? s : window->screen();
    }
    void *MonitorFromPoint(QPoint point) override { return qGuiApp ? QGuiApplication::screenAt(point) : nullptr; }
    QRect WindowRect(QWidget *window) override
    {
        return window ? QRect(window->mapToGlobal(QPoint(0, 0)), window->size()) : QRect();
    }
    QSize PrimaryScreenSize() override
    {
        QScreen *s = qGuiApp ? QGuiApplication::primaryScreen() : nullptr;
        return s ? s->size() : QSize();
    }
};

CQtDisplaySystem g_qtSystem;
CDisplaySystem *g_system = nullptr;

// The walks of the monitor's edges stop here, as far as a desktop reaches.
constexpr int kMaxWalkX = 14080;
constexpr int kMaxWalkY = 11264;

}  // namespace

CDDrawMonitors *CDDrawMonitors::GetInstance()
{
    static CDDrawMonitors *instance = new CDDrawMonitors;  // kept until the process ends
    return instance;
}

void CDDrawMonitors::SetDisplaySystem(CDisplaySystem *system)
{
    CDDrawMonitors *self = GetInstance();
    std::lock_guard<std::recursive_mutex> lk(self->m_listMutex);
    g_system = system;
    self->m_devices.clear();
    self->m_enumerated = false;
}

CDisplaySystem *CDDrawMonitors::System()
{
    return g_system ? g_system : &g_qtSystem;
}

int CDDrawMonitors::EnumCallback(const DDrawGuid *guid, const char *, const char *, void *context, void *monitor)
{
    auto *self = static_cast<CDDrawMonitors *>(context);
    if (guid && self)
        self->m_devices.push_back(DDrawDevice{*guid, monitor});  // the caller holds the list mutex
    return 1;
}

int CDDrawMonitors::Enumerate()
{
    std::lock_guard<std::recursive_mutex> lk(m_listMutex);
    if (m_enumerated)
        return 0;
    m_devices.clear();
    const int rc = System()->EnumerateDevices([this](const DDrawGuid *guid, void *monitor) {
        return EnumCallback(guid, "", "", this, monitor) != 0;
    });
    if (rc != 0) {
        // A failed enumeration may have added some devices already. They are dropped and
        // m_enumerated stays false, so the next call tries again.
        m_devices.clear();
        return rc;
    }
    m_enumerated = true;
    return 0;
}

// The outputs are zeroed first, and each pointer may be null. A monitor missing from the list, as
// when Enumerate has not run, leaves them so and still returns 0.
int CDDrawMonitors::FindDevice(QWidget *window, const DDrawGuid **guid, int *monitorLeft, int *monitorTop)
{
    CDisplaySystem *sys = System();
    void *monitor = sys->MonitorFromWindow(window);
    const QRect rect = sys->WindowRect(window);
    const QSize primary = sys->PrimaryScreenSize();
    if (guid)
        *guid = nullptr;
    if (monitorLeft)
        *monitorLeft = 0;
    if (monitorTop)
        *monitorTop = 0;

    size_t index = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(m_listMutex);
        while (index < m_devices.size() && m_devices[index].monitor != monitor)
            ++index;
        if (index == m_devices.size())
            return 0;
        // The first entry keeps the null GUID. The pointer leads into m_devices, so it is valid
        // until SetDisplaySystem clears the list.
        if (index > 0 && guid)
            *guid = &m_devices[index].guid;  // entries never change once the list is filled
    }

    int left = 0;
    int x = rect.left();
    // Left of the desktop's zero, the walk goes right until the monitor ends and takes the primary
    // screen's width off: from -1500 on a monitor spanning -1920 to -1, it stops at 0 and gives 0
    // - 1920 = -1920 with a primary 1920 wide.
    if (x < 0) {
        for (; x <= kMaxWalkX; ++x)
            if (sys->MonitorFromPoint(QPoint(x, rect.top())) != monitor) {
                left = x - primary.width();
                break;
            }
    } else {
        // Otherwise the walk goes left to the first point off the monitor: from 2000 it stops at
        // 1919 and gives 1920. Reaching 0 leaves the origin at 0.
        for (; x > 0; --x)
            if (sys->MonitorFromPoint(QPoint(x, rect.top())) != monitor) {
                left = x + 1;
                break;
            }
    }
    int top = 0;
    int y = rect.top();
    if (y < 0) {
        for (; y <= kMaxWalkY; ++y)
            if (sys->MonitorFromPoint(QPoint(rect.left(), y)) != monitor) {
                top = y - primary.height();
                break;
            }
    } else {
        for (; y > 0; --y)
            if (sys->MonitorFromPoint(QPoint(rect.left(), y)) != monitor) {
                top = y + 1;
                break;
            }
    }
    if (monitorLeft)
        *monitorLeft = left;
    if (monitorTop)
        *monitorTop = top;
    return 0;
}
