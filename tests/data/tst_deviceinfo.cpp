#include "data/deviceinfo.h"

#include <QtTest>

#include <cstring>

class tst_DeviceInfo : public QObject
{
    Q_OBJECT

private slots:
    void assignKeepsCountClearZeroes();
    void releaseDeletesAtLastReference();
    void textIsCutAtCharacterBoundary();
    void treeItemCarriesToken();
};

static DEVICE_INFO *NewRecord()
{
    DEVICE_INFO *d = new DEVICE_INFO;
    d->Clear();
    d->AddRef();
    return d;
}

void tst_DeviceInfo::assignKeepsCountClearZeroes()
{
    DEVICE_INFO a, b;
    a.Clear();
    b.Clear();
    std::memset(&a, 0x5A, sizeof(a));
    a.RefCount = 7;
    b.RefCount = 3;
    b.Assign(a);
    QCOMPARE(b.RefCount, 3);
    QCOMPARE(std::memcmp(&a, &b, offsetof(DEVICE_INFO, RefCount)), 0);
    b.Clear();
    const DEVICE_INFO zero = {};
    QCOMPARE(std::memcmp(&zero, &b, sizeof(b)), 0);
}

void tst_DeviceInfo::releaseDeletesAtLastReference()
{
    // A holder that keeps its pointer after the table dropped its reference
    // still reads the record; its own release frees it (AddressSanitizer
    // reports any read after the free or a second free).
    DEVICE_INFO *d = NewRecord(); // the table's reference
    DEVICE_INFO::SetText(d->DevName, sizeof(d->DevName), "kept");
    QCOMPARE(d->AddRef(), 2);     // a lookup's reference
    QCOMPARE(d->Release(), 1);    // the table lets go
    QCOMPARE(QByteArray(d->DevName), QByteArray("kept"));
    QCOMPARE(d->Release(), 0);    // the last holder frees it
}

void tst_DeviceInfo::textIsCutAtCharacterBoundary()
{
    char field[8];
    std::memset(field, 'x', sizeof(field));
    // "abcdef" + U+00E9 (2 bytes): 8 bytes do not fit in 7, the whole
    // character goes.
    DEVICE_INFO::SetText(field, sizeof(field), "abcdef\xc3\xa9");
    QCOMPARE(QByteArray(field), QByteArray("abcdef"));
    DEVICE_INFO::SetText(field, sizeof(field), "abc");
    QCOMPARE(QByteArray(field), QByteArray("abc"));
    QCOMPARE(field[7], '\0');
    DEVICE_INFO::SetText(field, sizeof(field), nullptr);
    QCOMPARE(field[0], '\0');
}

void tst_DeviceInfo::treeItemCarriesToken()
{
    DEVICE_INFO d;
    d.Clear();
    int item = 0;
    d.SetTreeItem(&item);
    QVERIFY(d.TreeItem != 0);
    QCOMPARE(d.GetTreeItem(), static_cast<void *>(&item));
    d.SetTreeItem(nullptr);
    QCOMPARE(d.TreeItem, 0u);
    QCOMPARE(d.GetTreeItem(), static_cast<void *>(nullptr));
}

QTEST_GUILESS_MAIN(tst_DeviceInfo)
#include "tst_deviceinfo.moc"
