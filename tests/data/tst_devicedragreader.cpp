// The device-tree drag reader: rows from the models' own drag data, and data
// whose role-33 values name no node the models hold.
#include "devicetreefixture.h"
#include "data/datamanager.h"
#include "data/devicedragreader.h"
#include "data/mydevicelistmodemodel.h"

#include <QDataStream>
#include <QMimeData>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Devices 7 (decoder, 2 alarm inputs) and 9 (camera, 3 channels) in the root group.
const char kData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
    "<GlobalID ID=\"20\" />\n"
    "<DeviceInfo>\n"
    "    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\"Wall\" Adress=\"127.0.0.7\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"0\" DigitChannel=\"0\" AlarmChannel=\"2\" DevFac=\"0\" DevType=\"4\" OrgID=\"0\" />\n"
    "    <Device ID=\"9\" bIp=\"0\" MAC=\"\" DevName=\"Cam\" Adress=\"127.0.0.9\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"3\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
    "</DeviceInfo>\n"
    "<OrgInfo>\n"
    "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n"
    "</OrgInfo>\n";

// Item-model drag data made by hand: one row per map of roles.
QMimeData *Rows(const QList<QMap<int, QVariant>> &rows)
{
    // The layout is the one Qt's item models use: row, column, then the map from role to QVariant,
    // with no count in front, so a reader goes on until the bytes end. Rows are numbered from 0
    // and the column is 0 throughout.
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    int n = 0;
    for (const auto &roles : rows)
        out << n++ << 0 << roles;
    // The caller owns the returned object; the tests put it straight into a unique_ptr.
    auto *data = new QMimeData;
    data->setData(QLatin1String(CDeviceDragReader::MimeType()), bytes);
    return data;
}

// Writes each row as kind:deviceId:channel:channelKind, so one string compares a whole drag:
// "1:9:0:0 2:9:2:1" is Cam followed by its third channel. An unknown row becomes "-" and keeps its
// place; no rows give an empty string.
QString Describe(const QVector<DeviceDragRow> &rows)
{
    QStringList parts;
    for (const DeviceDragRow &r : rows)
        parts << (r.known ? QStringLiteral("%1:%2:%3:%4").arg(r.kind).arg(r.deviceId).arg(r.channel).arg(r.channelKind)
                          : QStringLiteral("-"));
    return parts.join(QLatin1Char(' '));
}

} // namespace

class TestDeviceDragReader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CMyDeviceListModeModel> m_model;

private slots:
    // Qt Test runs this before each data row as well as each plain test, so a node deleted by one
    // case is back for the next. The store is loaded first because the model is built from it.
    void init()
    {
        QCOMPARE(LoadDeviceStore(m_dir.filePath(QStringLiteral("admin")), kData)->DeviceCount(), 2);
        m_model.reset(new CMyDeviceListModeModel(ListType4Devices | ListVideoChannels | ListAlarmInputs));
    }

    void cleanup()
    {
        // Taken down in the reverse of the order in init(): the model goes while the data manager
        // still exists.
        m_model.reset();
        CDataManager::ReleaseInstance();
    }

    void modelDrags_data()
    {
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<QString>("rows");
        QTest::newRow("a decoder") << QStringList{"Wall"} << "1:7:0:0";
        // Channel numbers count from 0, so Channel3 reads back as 2. It stays ahead of Channel1
        // because the rows follow the drag, not the tree.
        QTest::newRow("channels in drag order") << QStringList{"Cam", "Channel3", "Channel1"} << "1:9:0:0 2:9:2:1 2:9:0:1";
        QTest::newRow("an alarm input of the decoder") << QStringList{"Wall", "Alarm2"} << "1:7:0:0 2:7:1:0";
        QTest::newRow("the root group") << QStringList{"Root"} << "0:0:0:0";
    }

    void modelDrags()
    {
        QFETCH(QStringList, items);
        QFETCH(QString, rows);
        QModelIndexList indexes;
        // Three lookups in turn: below the first item of the drag, then in the whole tree, then by
        // position for alarm inputs.
        for (const QString &text : items) {
            // Children are looked for below the item before them, so "Channel1" is Cam's.
            QModelIndex i = indexes.isEmpty() ? FindItemByText(m_model.get(), text) : FindItemByText(m_model.get(), text, indexes.first());
            if (!i.isValid())
                i = FindItemByText(m_model.get(), text);
            // "Alarm2" becomes row 1 below Wall, which has alarm inputs but no channels. The
            // device must come first in the list, since indexes.first() needs an entry.
            if (!i.isValid() && text.startsWith(QLatin1String("Alarm"))) // the alarm text is translated
                i = m_model->index(text.mid(5).toInt() - 1, 0, indexes.first());
            QVERIFY2(i.isValid(), qPrintable(text));
            indexes << i;
        }
        std::unique_ptr<QMimeData> data(m_model->mimeData(indexes));
        QVERIFY(CDeviceDragReader::HasRows(data.get()));
        QVector<DeviceDragRow> read;
        QVERIFY(CDeviceDragReader::Read(data.get(), &read));
        QCOMPARE(Describe(read), rows);
    }

    // The "decodes" column is what Read returns. It is true even when no row is known, as it tells
    // only whether the bytes could be parsed.
    void foreignData_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("decodes");
        QTest::addColumn<QString>("rows");
        QTest::newRow("value 0") << "zero" << true << "-";
        QTest::newRow("another program's number") << "number" << true << "-";
        QTest::newRow("an address inside a live node") << "inside" << true << "-";
        QTest::newRow("a freed node, then a live one") << "freed" << true << "- 1:7:0:0";
        QTest::newRow("a text under role 33") << "text" << true << "-";
        QTest::newRow("no role 33") << "none" << true << "-";
        QTest::newRow("bytes that do not decode") << "garbage" << false << "";
        // Rows read before the cut stay in the output although Read returns false.
        QTest::newRow("a row cut short after a good one") << "cut" << false << "1:7:0:0";
    }

    void foreignData()
    {
        QFETCH(QString, kind);
        QFETCH(bool, decodes);
        QFETCH(QString, rows);
        const QModelIndex wall = FindItemByText(m_model.get(), QStringLiteral("Wall"));
        const qlonglong live = wall.data(TreeItemInfoRole).toLongLong();
        QVERIFY(live != 0);
        std::unique_ptr<QMimeData> data;
        if (kind == QLatin1String("zero")) {
            data.reset(Rows({{{TreeItemInfoRole, QVariant(qlonglong(0))}}}));
        } else if (kind == QLatin1String("number")) {
            data.reset(Rows({{{TreeItemInfoRole, QVariant(qlonglong(0x4141414141414141LL))}}}));
        } else if (kind == QLatin1String("inside")) {
            // Only the exact value of a node may match; a number slightly past it must not.
            data.reset(Rows({{{TreeItemInfoRole, QVariant(live + 4)}}}));
        } else if (kind == QLatin1String("freed")) {
            // A node of a model that is gone, next to one that still lives.
            qlonglong freed = 0;
            {
                // The inner block ends this model before the drag data is made. The test builds no
                // other node afterwards, so the old number cannot come to name a new one.
                CMyDeviceListModeModel other(ListOtherDevices);
                freed = FindItemByText(&other, QStringLiteral("Cam")).data(TreeItemInfoRole).toLongLong();
            }
            QVERIFY(freed != 0);
            data.reset(Rows({{{TreeItemInfoRole, QVariant(freed)}}, {{TreeItemInfoRole, QVariant(live)}}}));
        } else if (kind == QLatin1String("text")) {
            // This text would convert to the number 12, which must not name a node either.
            data.reset(Rows({{{TreeItemInfoRole, QVariant(QStringLiteral("12"))}}}));
        } else if (kind == QLatin1String("none")) {
            data.reset(Rows({{{Qt::DisplayRole, QVariant(QStringLiteral("Wall"))}}}));
        } else if (kind == QLatin1String("garbage")) {
            data.reset(new QMimeData);
            // The length is given because the literal holds zero bytes, at which a plain C string
            // would end. Six bytes are too few for the row and column, which take eight.
            data->setData(QLatin1String(CDeviceDragReader::MimeType()), QByteArray("\x00\x00\x00\x01\xff\xff", 6));
        } else {
            data.reset(Rows({{{TreeItemInfoRole, QVariant(live)}}}));
            // data() returns a copy, so the lengthened bytes have to be set again below.
            QByteArray bytes = data->data(QLatin1String(CDeviceDragReader::MimeType()));
            // Twelve bytes cover the row, the column and the map's entry count, and end where the
            // entries would begin.
            bytes += QByteArray("\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x05", 12);
            data->setData(QLatin1String(CDeviceDragReader::MimeType()), bytes);
        }
        QVector<DeviceDragRow> read;
        QCOMPARE(CDeviceDragReader::Read(data.get(), &read), decodes);
        QCOMPARE(Describe(read), rows);
    }

    void noList()
    {
        QMimeData text;
        text.setText(QStringLiteral("Wall"));
        // Starts with one row, so the isEmpty() check shows that Read clears its output even when
        // it fails.
        QVector<DeviceDragRow> read{DeviceDragRow()};
        QVERIFY(!CDeviceDragReader::HasRows(&text));
        QVERIFY(!CDeviceDragReader::Read(&text, &read));
        QVERIFY(read.isEmpty());
        QVERIFY(!CDeviceDragReader::Read(nullptr, &read));
    }

    void removedDeviceNodesAreForgotten()
    {
        // Kept as a plain number, because the item can no longer be found once the device is gone.
        const qlonglong value = FindItemByText(m_model.get(), QStringLiteral("Cam")).data(TreeItemInfoRole).toLongLong();
        QVERIFY(CDeviceTreeModel::FindNode(value));
        // The device leaves the data manager first; the model's slot is then called by hand, and
        // after it neither the tree nor FindNode may know the node.
        CDataManager::GetInstance()->DeleteDevice(9);
        m_model->slot_DelDevice(9, 0);
        QVERIFY(!FindItemByText(m_model.get(), QStringLiteral("Cam")).isValid());
        QVERIFY(!CDeviceTreeModel::FindNode(value));
    }
};

QTEST_GUILESS_MAIN(TestDeviceDragReader)
#include "tst_devicedragreader.moc"
