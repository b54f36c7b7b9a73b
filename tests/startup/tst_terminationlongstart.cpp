// The ORV3 program's start with 40,000 devices in one group, ended by SIGTERM at moments of its loading, its login and
// its window's build: each step looks at the request, so the program ends soon, with status 0, and leaves the stored
// devices and layout as they were.
#include "terminationrig.h"

namespace {

constexpr int kDevices = 40000;

} // namespace

class TestTerminationLongStart : public QObject, public TerminationRig
{
    Q_OBJECT

    QByteArray m_data;

private slots:
    void initTestCase()
    {
        SetUpRunFolder();
        // Addresses on the loopback network where nothing listens on port 1: no device can be reached.
        m_data = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"" + QByteArray::number(kDevices + 10)
            + "\" />\n<DeviceInfo>\n";
        for (int i = 0; i < kDevices; ++i) {
            const int id = 10 + i;
            m_data += "    <Device ID=\"" + QByteArray::number(id) + "\" bIp=\"0\" MAC=\"\" DevName=\"Camera "
                + QByteArray::number(id) + "\" Adress=\"127.0." + QByteArray::number(i / 250) + '.'
                + QByteArray::number(1 + i % 250)
                + "\" Port=\"1\" UserName=\"admin\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" "
                  "AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n";
        }
        m_data += "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
                  "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n    </Org>\n</OrgInfo>\n";
    }

    void init()
    {
        WriteUserFiles();
        WriteFile(QStringLiteral("User/admin/data.xml"), m_data);
        WriteFile(QStringLiteral("User/admin/preview.xml"),
                  QByteArray(kLayout).replace("DevID=\"7\"", "DevID=\"10\""));
    }

    void signalDuringALongStart_data()
    {
        QTest::addColumn<int>("afterMs"); // after the program's first line
        for (int ms : {1000, 2000, 4000, 7000})
            QTest::newRow(qPrintable(QStringLiteral("%1 s in").arg(ms / 1000))) << ms;
    }

    void signalDuringALongStart()
    {
        QFETCH(int, afterMs);
        QProcess program;
        Start(program, Run());
        QByteArray errors;
        WaitForFirstLine(program, &errors);
        QElapsedTimer start;
        start.start();
        // The moment of the signal, not a wait for something; the output is read meanwhile.
        (void)QTest::qWaitFor(
            [&] {
                errors += program.readAllStandardError();
                return start.elapsed() >= afterMs;
            },
            afterMs + 1000);
        CheckEndsOnSignal(program, &errors, 120000, kLongStartEndsWithinMs, "10");
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(ReadFile(QStringLiteral("User/admin/data.xml")).count("<Device "), kDevices);
        CheckNothingLeft();
    }
};

QTEST_GUILESS_MAIN(TestTerminationLongStart)
#include "tst_terminationlongstart.moc"
