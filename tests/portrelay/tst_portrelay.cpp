// The Portrelay stand-in: a device reached through the relay by its id, over a local port on 127.0.0.1.
#include "devsimclient.h"
#include "devsimfixture.h"
#include "portrelay.h"
#include "../statewait.h"

#include <QTest>

#include <atomic>

using namespace devsim;

namespace {
// The login data the cases below rely on: createServer's rows use the relay user and password,
// mapLoginStreamDelete logs in with the device's password 1234, and refusals needs cam-7 present
// and cam-8 absent.
const char *kConfig = R"(
relay-user = relay
relay-password = secret

[device cam-7]
make = rowan
address = 127.0.0.21:0
password = 1234
kind = IPC
)";
}

// The cases depend on their order, which Qt Test takes from the declarations: createServer leaves
// a server handle, mapLoginStreamDelete and refusals map ports on it, and refusals destroys it at
// the end. Run alone, mapLoginStreamDelete stops at its first check.
class TstPortrelay : public QObject
{
    Q_OBJECT
private:
    CDevsimFixture m_sim;
    // Stays 0 until a createServer row that expects success has passed, since handles are
    // positive.
    int m_server = 0;

private slots:
    void initTestCase() { QVERIFY2(m_sim.Start(kConfig), qPrintable(m_sim.Error())); }

    void createServer_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("ok");
        QTest::newRow("good") << "127.0.0.1" << "relay" << "secret" << true;
        QTest::newRow("wrong password") << "127.0.0.1" << "relay" << "guess" << false;
        QTest::newRow("password with a space") << "127.0.0.1" << "relay" << "secret x" << false;
        QTest::newRow("not loopback") << "192.168.0.1" << "relay" << "secret" << false;
    }
    void createServer()
    {
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(QString, password);
        QFETCH(bool, ok);
        int h = Portrelay_CreateDevicePortServer(address.toUtf8().constData(),
                                                 static_cast<unsigned short>(m_sim.ControlPort()),
                                                 user.toUtf8().constData(), password.toUtf8().constData());
        QCOMPARE(h > 0, ok);
        // Only the good row stores its handle, so the refused rows after it cannot overwrite it.
        if (ok)
            m_server = h;
    }

    void mapLoginStreamDelete()
    {
        QVERIFY(m_server > 0);
        unsigned short port = 0;
        QCOMPARE(Portrelay_AddPortByChannel(m_server, "cam-7", 1, &port, 20000), int(PORTRELAY_OK));
        QVERIFY(port > 0);
        Client c;
        std::atomic<int> lost{0};
        c.SetDisconnectHandler([&](int) { lost++; });
        QCOMPARE(c.Connect("127.0.0.1", port, 5000), int(Ok));
        DeviceInfo info;
        QCOMPARE(c.Login("rowan", "admin", "1234", &info, 5000), int(Ok));
        QCOMPARE(info.name, std::string("cam-7"));
        std::atomic<int> frames{0};
        int id = 0;
        QCOMPARE(c.StartStream(0, 1, [&](int, int, int64_t, const uint8_t *, size_t) { frames++; }, &id, 5000),
                 int(Ok));
        // Frames must be flowing before the port is deleted, so that the deletion cuts a
        // connection in use.
        WAIT_VERIFY(frames >= 5);

        // deleting the port ends the forwarded connection and the port itself
        Portrelay_DeletePort(m_server, port);
        // Exactly one disconnect is expected for the one connection.
        WAIT_COMPARE(lost.load(), 1);
        Client again;
        QCOMPARE(again.Connect("127.0.0.1", port, 1000), int(ConnectFailed));
    }

    void refusals()
    {
        unsigned short port = 0;
        QCOMPARE(Portrelay_AddPortByChannel(m_server, "cam-8", 1, &port, 5000), int(PORTRELAY_ERR_REFUSED));
        // A channel other than 1 and an unknown server count as bad arguments, while an unknown
        // device id is a refusal by the relay.
        QCOMPARE(Portrelay_AddPortByChannel(m_server, "cam-7", 2, &port, 5000), int(PORTRELAY_ERR_ARGUMENT));
        QCOMPARE(Portrelay_AddPortByChannel(m_server + 100, "cam-7", 1, &port, 5000), int(PORTRELAY_ERR_ARGUMENT));
        // A known device that is away is refused with the same code as an unknown id, and can be
        // mapped again once it is back.
        QVERIFY(m_sim.Away("cam-7"));
        QCOMPARE(Portrelay_AddPortByChannel(m_server, "cam-7", 1, &port, 5000), int(PORTRELAY_ERR_REFUSED));
        QVERIFY(m_sim.Back("cam-7"));
        QCOMPARE(Portrelay_AddPortByChannel(m_server, "cam-7", 1, &port, 5000), int(PORTRELAY_OK));
        // The port mapped just above is still open here: destroying the server must close it
        // without a Portrelay_DeletePort, and the old handle then becomes a bad argument.
        Portrelay_DestroyDevicePortServer(m_server);
        Client c;
        QCOMPARE(c.Connect("127.0.0.1", port, 1000), int(ConnectFailed));
        QCOMPARE(Portrelay_AddPortByChannel(m_server, "cam-7", 1, &port, 5000), int(PORTRELAY_ERR_ARGUMENT));
    }

    void cleanupTestCase() { m_sim.Stop(); }
};

QTEST_GUILESS_MAIN(TstPortrelay)
#include "tst_portrelay.moc"
