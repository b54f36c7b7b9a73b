/*
 * Exercises a store that holds a weekly plan, a list of days that each own a list of time periods,
 * and its round trip through an XML file. Load remembers the path, drops the old days and reads
 * the Week elements in file order; Save writes them back to that path. Days are looked up by
 * WeekNo, periods by a number that the file does not contain and that Load assigns by position.
 * The codes checked are 0, -101 for no path, -102 for an unreadable or unwritable file and -201
 * for a wrong root.
 */
#include "data/xmlbackupperiodtimemanager.h"

#include "storefixture.h"

#include <QtTest>

static const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n";

// Two Week elements with the same number, an empty day, and periods whose
// numbers are not written.
static const char kFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
    "<BackupManager>\n"
    "    <Weeks>\n"
    "        <Week WeekNo=\"0\">\n"
    "            <Period Status=\"2\" StartTime=\"0\" EndTime=\"3600\" />\n"
    "            <Period Status=\"2\" StartTime=\"7200\" EndTime=\"86399\" />\n"
    "        </Week>\n"
    "        <Week WeekNo=\"1\" />\n"
    "        <Week WeekNo=\"0\">\n"
    "            <Period Status=\"0\" StartTime=\"-1\" EndTime=\"5\" />\n"
    "        </Week>\n"
    "    </Weeks>\n"
    "</BackupManager>\n";

class tst_XmlBackupPeriod : public QObject
{
    Q_OBJECT

private slots:
    void emptyScheduleIsBareRoot();
    void loadSaveIsByteIdentical();
    void brokenFiles_data();
    void brokenFiles();
    void periodNumbersAreFilePositions();
    void valuesByAtoi();
    void periodWalk();
    void failedSaveKeepsTarget();
    void unreadableFileIsNotSavedOver_data();
    void unreadableFileIsNotSavedOver();

private:
    StoreFixture m_fx;
};

// A plan without days is written as a bare root with no Weeks inside. That file loads with 0,
// whereas a file that does not exist gives -102, so the code tells an empty plan from an absent
// one.
void tst_XmlBackupPeriod::emptyScheduleIsBareRoot()
{
    CXmlBackupPeriodTimeManager store;
    QCOMPARE(store.Save(), -101);
    const QString path = m_fx.fresh("backupPeriod.xml");
    QCOMPARE(store.Load(path.toUtf8().constData()), -102);
    QCOMPARE(store.Save(), 0);
    QCOMPARE(StoreFixture::read(path), QByteArray(kDecl) + "<BackupManager />\n");
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    QCOMPARE(store.WeekCount(), 0);
}

// WeekCount counts elements, not distinct numbers, so the two days 0 and day 1 make 3. FindWeek
// answers the first match, which has two periods; the later day 0 has one.
void tst_XmlBackupPeriod::loadSaveIsByteIdentical()
{
    const QString path = m_fx.write(kFixture, "backupPeriod.xml");
    CXmlBackupPeriodTimeManager store;
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    QCOMPARE(store.WeekCount(), 3);
    CXmlBackupWeek *first = store.FindWeek(0);
    QVERIFY(first);
    QCOMPARE(first->Periods().size(), size_t(2)); // the first of the two days 0
    // Day 1 is in the file without periods and is found; day 2 is not in the file and gives null.
    QVERIFY(store.FindWeek(1)->Periods().empty());
    QVERIFY(!store.FindWeek(2));
    QVERIFY(QFile::remove(path));
    QCOMPARE(store.Save(), 0);
    QCOMPARE(StoreFixture::read(path), QByteArray(kFixture));
}

void tst_XmlBackupPeriod::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("weeks"); // the store held one day before the load

    const QByteArray d(kDecl);
    QTest::newRow("missing") << QByteArray("<missing>") << -102 << 0;
    QTest::newRow("folder") << QByteArray("<folder>") << -102 << 0;
    QTest::newRow("not well-formed") << d + "<BackupManager><Weeks>" << -102 << 0;
    QTest::newRow("wrong root") << d + "<Weeks><Week WeekNo=\"1\" /></Weeks>" << -201 << 0;
    QTest::newRow("no Weeks") << d + "<BackupManager><Week WeekNo=\"1\" /></BackupManager>" << 0 << 0;
    // Expects one day: Day and Slot are skipped, Week 3 is read, and the Week in the second Weeks
    // is not, since that would make the count 2.
    QTest::newRow("other elements ignored")
        << d + "<BackupManager><Weeks><Day /><Week WeekNo=\"3\"><Slot /></Week></Weeks><Weeks><Week /></Weeks></BackupManager>"
        << 0 << 1;
}

void tst_XmlBackupPeriod::brokenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    const QString path = BrokenFile(m_fx, content, "backupPeriod.xml");
    CXmlBackupPeriodTimeManager store;
    // AddWeek returns the new day, so a period can be added in one go. A count of 0 after the load
    // then proves that the old day was dropped.
    store.AddWeek(6)->AddPeriod(0, 2, 1, 2);
    QCOMPARE(store.Load(path.toUtf8().constData()), code);
    QTEST(store.WeekCount(), "weeks");
    QCOMPARE(QByteArray(store.GetPath()), path.toUtf8());
    QCOMPARE(store.Load(nullptr), -101);
    QCOMPARE(QByteArray(store.GetPath()), path.toUtf8());
}

void tst_XmlBackupPeriod::periodNumbersAreFilePositions()
{
    // The plan page saves the sections it fills, numbered 0 and 2; they read
    // back as 0 and 1.
    const QString path = m_fx.fresh("backupPeriod.xml");
    CXmlBackupPeriodTimeManager store;
    // The result is not checked because no file exists yet; the call is needed to give the store
    // the path that Save uses.
    store.Load(path.toUtf8().constData());
    CXmlBackupWeek *day = store.AddWeek(4);
    day->AddPeriod(0, 2, 0, 100);
    day->AddPeriod(2, 2, 200, 300);
    // Lookup goes by the given number and not by position: two periods are stored, yet number 1 is
    // not found and number 2 is.
    QVERIFY(day->FindPeriod(2));
    QVERIFY(!day->FindPeriod(1));
    QCOMPARE(store.Save(), 0);

    CXmlBackupPeriodTimeManager again;
    QCOMPARE(again.Load(path.toUtf8().constData()), 0);
    CXmlBackupWeek *read = again.FindWeek(4);
    QVERIFY(read);
    QVERIFY(!read->FindPeriod(2));
    QCOMPARE(read->FindPeriod(1)->GetStartTime(), 200);
    QCOMPARE(read->FindPeriod(0)->GetEndTime(), 100);
}

// Numbers are read up to the first character that does not fit: 5x gives day 5, 30abc gives 30 and
// " 60" gives 60. An absent Status reads as 0, and the Week without WeekNo becomes day 0. Save
// then writes the plain numbers and the Status that the input lacked.
void tst_XmlBackupPeriod::valuesByAtoi()
{
    const QString path = m_fx.write(QByteArray(kDecl)
                                        + "<BackupManager><Weeks><Week WeekNo=\"5x\"><Period StartTime=\"30abc\" EndTime=\" 60\" />"
                                          "</Week><Week /></Weeks></BackupManager>",
                                    "backupPeriod.xml");
    CXmlBackupPeriodTimeManager store;
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    CXmlBackupPeriod *p = store.FindWeek(5)->GetFirstPeriod();
    QCOMPARE(p->GetStatus(), 0);
    QCOMPARE(p->GetStartTime(), 30);
    QCOMPARE(p->GetEndTime(), 60);
    QVERIFY(store.FindWeek(0));
    QCOMPARE(store.Save(), 0);
    QVERIFY(StoreFixture::read(path).contains("<Period Status=\"0\" StartTime=\"30\" EndTime=\"60\" />"));
}

void tst_XmlBackupPeriod::periodWalk()
{
    CXmlBackupWeek day(2);
    QVERIFY(!day.GetFirstPeriod());
    QVERIFY(!day.GetNextPeriod());
    day.AddPeriod(0, 2, 0, 1);
    day.AddPeriod(1, 2, 2, 3);
    QCOMPARE(day.GetFirstPeriod()->GetNumber(), 0);
    QCOMPARE(day.GetNextPeriod()->GetNumber(), 1);
    QVERIFY(!day.GetNextPeriod());
    QVERIFY(!day.GetNextPeriod());
    // The cursor had already passed both periods; after the clear it must not reach entries that
    // are gone.
    day.ClearPeriods();
    QVERIFY(!day.GetNextPeriod());
    QVERIFY(!day.GetFirstPeriod());
}

// A directory stands at the path, so the save fails. The day added before it stays in memory and
// the directory is left in place.
void tst_XmlBackupPeriod::failedSaveKeepsTarget()
{
    const QString path = BrokenFile(m_fx, "<folder>", "backupPeriod.xml");
    CXmlBackupPeriodTimeManager store;
    QCOMPARE(store.Load(path.toUtf8().constData()), -102);
    store.AddWeek(0);
    QCOMPARE(store.Save(), -102);
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(store.WeekCount(), 1);
}

void tst_XmlBackupPeriod::unreadableFileIsNotSavedOver_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("saved"); // the Save after a change
    const QByteArray full(kFixture);
    QTest::newRow("truncated") << full.left(full.size() / 2) << -102;
    QTest::newRow("wrong root") << QByteArray(kDecl) + "<Weeks />\n" << -102;
    QTest::newRow("empty file: nothing to keep") << QByteArray() << 0;
}

void tst_XmlBackupPeriod::unreadableFileIsNotSavedOver()
{
    QFETCH(QByteArray, content);
    QFETCH(int, saved);
    const QString path = m_fx.write(content, "backupPeriod.xml");
    CXmlBackupPeriodTimeManager store;
    QVERIFY(store.Load(path.toUtf8().constData()) != 0);
    // A failed load does not stop changes in memory; it is the Save below that is refused while
    // the file has content that could not be read.
    QVERIFY(store.AddWeek(3));
    QCOMPARE(store.Save(), saved);
    if (saved != 0)
        QCOMPARE(StoreFixture::read(path), content);
    else
        QVERIFY(StoreFixture::read(path).contains("WeekNo=\"3\""));
}

QTEST_GUILESS_MAIN(tst_XmlBackupPeriod)
#include "tst_xmlbackupperiod.moc"
