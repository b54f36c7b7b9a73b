/*
 * Builds a settings page with a channel label and two edit fields, and moves their values to and
 * from a device through two callbacks supplied by the host. One static State holds the page, the
 * callbacks with their user pointer, the last network block and the journal, and every function
 * works on it. Refresh, MoveWindow and Apply fail unless Init has made a page, and reads and
 * writes give -1 until SetCallbackFunc has run. Refresh fills the fields and keeps the block, and
 * Apply lays the edited fields over that block and writes it back.
 */
#include "configure.h"

#include "kovorecords.h"

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMutex>
#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QWidget>

#include <cstring>

namespace {

enum { CMD_DEVICE_INFO = 0, CMD_NETWORK = 41, DEVICE_INFO_SIZE = 36 };

struct State
{
    // Becomes null when the page is destroyed, even by its parent, so testing it also tells
    // whether the raw pointers below, children of the page, may be used.
    QPointer<QWidget> page;
    QLabel *channels = nullptr;
    QLineEdit *address = nullptr;
    QLineEdit *port = nullptr;
    ConfigureGetCallback get = nullptr;
    ConfigureSetCallback set = nullptr;
    void *user = nullptr;
    // Apply starts from this block, so settings the page does not show go back to the device as
    // they were read.
    VG_NET_CONFIGURE network{};
    QStringList journal;
};

State &S()
{
    static State state;
    return state;
}

void Log(const QString &line)
{
    S().journal << line;
}

} // namespace

bool Configure_Language(const char *languageFile)
{
    Log(QStringLiteral("Language %1").arg(QString::fromUtf8(languageFile ? languageFile : "")));
    return true;
}

bool Configure_Init(QWidget *parent)
{
    Log(QStringLiteral("Init"));
    State &s = S();
    // Takes the old child widgets and their connections with it; deleting null does nothing, so a
    // first Init passes too.
    delete s.page.data();
    s.page = new QWidget(parent);
    s.page->setObjectName(QStringLiteral("ConfigurePage"));
    auto *form = new QFormLayout(s.page);
    s.channels = new QLabel(s.page);
    s.channels->setObjectName(QStringLiteral("channels"));
    s.address = new QLineEdit(s.page);
    s.address->setObjectName(QStringLiteral("address"));
    s.port = new QLineEdit(s.page);
    s.port->setObjectName(QStringLiteral("port"));
    auto *apply = new QPushButton(QStringLiteral("Apply"), s.page);
    apply->setObjectName(QStringLiteral("apply"));
    QObject::connect(apply, &QPushButton::clicked, [] { Configure_Apply(); });
    form->addRow(QStringLiteral("Channels"), s.channels);
    form->addRow(QStringLiteral("Address"), s.address);
    form->addRow(QStringLiteral("Port"), s.port);
    form->addRow(apply);
    s.page->hide();
    return true;
}

bool Configure_SetCallbackFunc(ConfigureGetCallback get, ConfigureSetCallback set, void *user)
{
    Log(QStringLiteral("SetCallbackFunc"));
    State &s = S();
    s.get = get;
    s.set = set;
    s.user = user;
    return true;
}

int Configure_Read(int command, int channel, int input, void *buffer, int subType)
{
    State &s = S();
    return s.get ? s.get(command, channel, input, buffer, s.user, subType) : -1;
}

int Configure_Write(int command, int channel, void *buffer, int mode)
{
    State &s = S();
    return s.set ? s.set(command, channel, buffer, s.user, mode) : -1;
}

bool Configure_Refresh()
{
    Log(QStringLiteral("Refresh"));
    State &s = S();
    // Zeroed first; the channel count is the leading four bytes in the machine's own byte order,
    // so 16, 0, 0, 0 reads as 16 on a little-endian one.
    unsigned char info[DEVICE_INFO_SIZE] = {};
    const int infoResult = Configure_Read(CMD_DEVICE_INFO, -1, 0, info, 0);
    int32_t channels = 0;
    std::memcpy(&channels, info, sizeof channels);
    VG_NET_CONFIGURE network{};
    const int netResult = Configure_Read(CMD_NETWORK, -1, 0, &network, 0);
    // The callbacks may have run the host's event loop: the page can be gone.
    if (!s.page)
        return false;
    s.channels->setText(infoResult == 0 ? QString::number(channels) : QString());
    if (netResult == 0) {
        s.network = network;
        // The length is bounded by the array, so an address filling szIp with no terminating zero
        // is not read past its end.
        s.address->setText(QString::fromLatin1(network.szIp, int(qstrnlen(network.szIp, sizeof network.szIp))));
        s.port->setText(QString::number(network.nPort));
    } else {
        s.network = VG_NET_CONFIGURE{};
        s.address->clear();
        s.port->clear();
    }
    return infoResult == 0 && netResult == 0;
}

int Configure_Apply()
{
    State &s = S();
    if (!s.page)
        return -1;
    Log(QStringLiteral("Apply"));
    VG_NET_CONFIGURE network = s.network;
    // One byte shorter than the array, so the zeros set next always leave a terminator: an array
    // of 16 would take at most 15 characters.
    const QByteArray address = s.address->text().toLatin1().left(int(sizeof network.szIp) - 1);
    std::memset(network.szIp, 0, sizeof network.szIp);
    std::memcpy(network.szIp, address.constData(), size_t(address.size()));
    network.nPort = s.port->text().toInt();
    return Configure_Write(CMD_NETWORK, -1, &network, 0);
}

bool Configure_MoveWindow(int x, int y, int width, int height, bool show)
{
    Log(QStringLiteral("MoveWindow %1,%2,%3,%4,%5").arg(x).arg(y).arg(width).arg(height).arg(show ? 1 : 0));
    State &s = S();
    if (!s.page)
        return false;
    // The page fills its host, which is placed at (x, y) in its own parent.
    s.page->setGeometry(0, 0, width, height);
    s.page->setVisible(show);
    return true;
}

bool Configure_UnInit()
{
    Log(QStringLiteral("UnInit"));
    State &s = S();
    delete s.page.data();
    s.get = nullptr;
    s.set = nullptr;
    s.user = nullptr;
    return true;
}

int Configure_Journal(char *out, int size)
{
    const QByteArray text = S().journal.join(QLatin1Char('\n')).toUtf8();
    if (out && size > 0) {
        // Leaves room for the terminating zero: with size 8 and a text of 20 bytes, 7 are copied
        // and 20 is returned, which tells the caller that the text was cut.
        const int n = qMin(size - 1, text.size());
        std::memcpy(out, text.constData(), size_t(n));
        out[n] = 0;
    }
    return text.size();
}

void Configure_ClearJournal()
{
    S().journal.clear();
}
