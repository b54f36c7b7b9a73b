/*
 * Drives the alarm link store through whole files: XML is written to disk, loaded into a
 * CXmlAlarmLink, looked up by source key, alarm type and kind, then saved and compared byte for
 * byte. Return codes are checked as closely as contents, since a failed load may keep, empty or
 * partly fill the store depending on where it stops. Other tests work on the store in memory,
 * covering its built-in walk cursor, its ownership of sources and its deep copies. The last one
 * reaches the same store through CDataManager.
 */
#include "data/datamanager.h"
#include "data/xmlalarmlink.h"

#include "storefixture.h"

#include <QtTest>

#include <memory>

// What Save puts before the root element. The handmade inputs below start with it too, so their
// faults lie in the elements and not in the head of the file.
static const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n";

// An alarmlink.xml as the store writes it: kinds and types in the order
// 1, 3, 0, 2, sources in byte-wise key order (10:0:0 before 2:1:1), numbers
// at the edges of their widths.
static const char kFixture[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!--ORV3 stored text: UTF-8-->\n"
    "<AlarmLink>\n"
    "    <AlarmSet>\n"
    "        <MotionDetecet Enable=\"1\" Sound=\"1\" Capture=\"0\" SoundPath=\"/snd/m&amp;d \xc3\xa4.wav\" />\n"
    "        <AlarmSensor Enable=\"0\" Sound=\"0\" Capture=\"1\" SoundPath=\"\" />\n"
    "    </AlarmSet>\n"
    "    <AlarmDevice DevID=\"10\" Channel=\"0\" ChannelType=\"0\">\n"
    "        <MotionDetecet AlarmRecord=\"1\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"0\" Capture=\"1\" Sound=\"1\">\n"
    "            <Policy DevID=\"10\" Channel=\"0\" window=\"0\" Prepoint=\"0\" stayTime=\"30\" Decoder=\"0\" DecoderChanner=\"0\" />\n"
    "            <Policy DevID=\"4294967295\" Channel=\"-1\" window=\"8\" Prepoint=\"256\" stayTime=\"43200\" Decoder=\"3000000000\" DecoderChanner=\"3\" />\n"
    "        </MotionDetecet>\n"
    "        <VideoLost AlarmRecord=\"0\" TimeBefore=\"5\" TimeAfter=\"120\" Emap=\"1\" Capture=\"0\" Sound=\"0\" />\n"
    "        <VideoShelter AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"0\" Capture=\"0\" Sound=\"0\" />\n"
    "    </AlarmDevice>\n"
    "    <AlarmDevice DevID=\"2\" Channel=\"1\" ChannelType=\"1\">\n"
    "        <AlarmSensor AlarmRecord=\"0\" TimeBefore=\"10\" TimeAfter=\"60\" Emap=\"0\" Capture=\"0\" Sound=\"1\">\n"
    "            <Policy DevID=\"2\" Channel=\"3\" window=\"1\" Prepoint=\"5\" stayTime=\"10\" Decoder=\"7\" DecoderChanner=\"1\" />\n"
    "        </AlarmSensor>\n"
    "    </AlarmDevice>\n"
    "</AlarmLink>\n";

class tst_XmlAlarmLink : public QObject
{
    Q_OBJECT

private slots:
    void emptyStoreSavesBareAlarmSet();
    void loadSaveIsByteIdentical();
    void writeOrders();
    void brokenFiles_data();
    void brokenFiles();
    void firstOfRepeatedElementsAndLaterSources();
    void numbersFollowAtoiAndFieldWidths();
    void walkSurvivesDeletes();
    void replacedEntriesAreFreed();
    void copyAndClone();
    void failedSaveKeepsTarget();
    void dataManagerAccess();

private:
    // Shared by the tests for file paths only. Each test builds its own store, so no rules carry
    // over from one to the next.
    StoreFixture m_fx;
};

// Lists the sources in walking order, which is also the order Save writes them in. It uses the
// store's own cursor and runs it to the end, so calling it in the middle of another walk would end
// that walk.
static QStringList Keys(CXmlAlarmLink &store)
{
    QStringList keys;
    for (AlarmLinkSource *s = store.GetFirstSource(); s; s = store.GetNextSource())
        keys << QString::fromStdString(CXmlAlarmLink::SourceKey(s->GetDevID(), s->GetChannel(), s->GetChannelType()));
    return keys;
}

// With nothing in the store the file still gets an AlarmSet element, and that file loads back with
// code 0. A null path is answered with -101.
void tst_XmlAlarmLink::emptyStoreSavesBareAlarmSet()
{
    CXmlAlarmLink store;
    const QString path = m_fx.fresh("alarmlink.xml");
    QCOMPARE(store.Save(nullptr), -101);
    QCOMPARE(store.Save(path.toUtf8().constData()), 0);
    QCOMPARE(StoreFixture::read(path), QByteArray(kDecl) + "<AlarmLink>\n    <AlarmSet />\n</AlarmLink>\n");
    // Put in so that the load has something to drop: a successful load replaces the contents and
    // does not add to them.
    store.NewSource(1, 0, 0);
    QCOMPARE(store.Load(path.toUtf8().constData()), 0);
    QCOMPARE(store.SourceCount(), 0);
    QVERIFY(!store.GetFirstSource());
}

void tst_XmlAlarmLink::loadSaveIsByteIdentical()
{
    CXmlAlarmLink store;
    QCOMPARE(store.Load(m_fx.write(kFixture, "alarmlink.xml").toUtf8().constData()), 0);
    QCOMPARE(Keys(store), (QStringList{"10:0:0", "2:1:1"}));
    AlarmTypeLink *motion = store.FindSource(10, 0, 0)->GetAction(1);
    QVERIFY(motion);
    AlarmLinkPolicy p;
    // The second policy has DevID 4294967295, which is -1 in 32 bits, so a search for -1 finds it.
    // Saving must turn it back into the unsigned spelling for the files to match.
    QCOMPARE(motion->FindPolicy(-1, -1, p), 0);
    QCOMPARE(int(p.window), 8);
    QCOMPARE(int(p.Prepoint), 256);
    // 3000000000 is beyond the signed 32-bit maximum of 2147483647 and is held as 3000000000 -
    // 4294967296 = -1294967296. The byte comparison below shows that it is still written as
    // 3000000000.
    QCOMPARE(p.Decoder, int32_t(3000000000u));
    QCOMPARE(int(store.FindSource(10, 0, 0)->GetAction(3)->TimeAfter), 120);
    QCOMPARE(QString::fromUtf8(store.GetKindSet(1)->SoundPath), QString::fromUtf8("/snd/m&d \xc3\xa4.wav"));
    // The fixture sets only kinds 1 and 0. A kind that is not in the file gives null, not a
    // default entry, so callers have to check.
    QVERIFY(!store.GetKindSet(3));

    const QString out = m_fx.fresh("alarmlink.xml");
    QCOMPARE(store.Save(out.toUtf8().constData()), 0);
    QCOMPARE(StoreFixture::read(out), QByteArray(kFixture));
}

// Fixes the order of the output whatever order entries were added in: sources by key text, types
// and kinds as 1, 3, 0, 2.
void tst_XmlAlarmLink::writeOrders()
{
    CXmlAlarmLink store;
    store.NewSource(2, 0, 0);
    store.NewSource(10, 0, 0);
    store.NewSource(1, 2, 0);
    store.NewSource(1, 10, 0);
    QCOMPARE(Keys(store), (QStringList{"10:0:0", "1:10:0", "1:2:0", "2:0:0"})); // byte-wise: "0" sorts before ":"
    // Types go in as 0, 1, 2, 3 and kinds as 3, 2, 1, 0. Neither matches the written order, so
    // keeping the order of insertion would fail the check.
    AlarmLinkSource *source = store.FindSource(2, 0, 0);
    for (int type = 0; type < 4; ++type)
        source->AddAction(type);
    for (int kind = 3; kind >= 0; --kind)
        store.NewKindSet(kind);
    const QString path = m_fx.fresh("alarmlink.xml");
    QCOMPARE(store.Save(path.toUtf8().constData()), 0);
    const QByteArray text = StoreFixture::read(path);
    // Types and kinds use the same element names, so the text is cut in two before searching.
    // Source 2:0:0 has the last key, so its part runs to the end of the file; the kinds are in
    // what precedes the closing AlarmSet tag.
    const QByteArray device = text.mid(text.indexOf("<AlarmDevice DevID=\"2\""));
    const QByteArray set = text.left(text.indexOf("</AlarmSet>"));
    for (const QByteArray &part : {device, set}) {
        const int motion = part.indexOf("<MotionDetecet"), lost = part.indexOf("<VideoLost"),
                  sensor = part.indexOf("<AlarmSensor"), shelter = part.indexOf("<VideoShelter");
        // A missing element gives -1. The first test catches that for motion, and the rising chain
        // catches it for the other three.
        QVERIFY(motion > 0 && motion < lost && lost < sensor && sensor < shelter);
    }
    QVERIFY(text.indexOf("DevID=\"10\"") < text.indexOf("DevID=\"2\""));
}

// Each row gives a file, the code Load returns and what the store holds afterwards. A file that
// can't be read or parsed (-102) leaves the old contents, a wrong root (-201) leaves no sources,
// and a missing attribute (-401) keeps what was read before it.
void tst_XmlAlarmLink::brokenFiles_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("code");
    QTest::addColumn<QStringList>("keys"); // the store held 99:0:0 before the load
    QTest::addColumn<int>("policies");     // of the motion type link of the last key; -1 none
    QTest::addColumn<int>("timeAfter");

    const QByteArray d = QByteArray(kDecl) + "<AlarmLink>";
    const QByteArray dev1 = "<AlarmDevice DevID=\"1\" Channel=\"0\" ChannelType=\"0\" />";
    const QByteArray motion = "<MotionDetecet AlarmRecord=\"1\" TimeBefore=\"3\" TimeAfter=\"77\" Emap=\"0\" Capture=\"0\" Sound=\"0\">";
    const QByteArray policy = "<Policy DevID=\"1\" Channel=\"0\" window=\"0\" Prepoint=\"0\" stayTime=\"30\" Decoder=\"0\" DecoderChanner=\"0\" />";
    // The text is a mark for BrokenFile rather than file content. For the folder mark in the next
    // row it returns the path of a directory, as failedSaveKeepsTarget confirms.
    QTest::newRow("missing") << QByteArray("<missing>") << -102 << QStringList{"99:0:0"} << -1 << -1;
    QTest::newRow("folder") << QByteArray("<folder>") << -102 << QStringList{"99:0:0"} << -1 << -1;
    // The root is never closed. Although the device in it is complete, nothing of it is taken and
    // 99:0:0 stays.
    QTest::newRow("not well-formed") << d + dev1 << -102 << QStringList{"99:0:0"} << -1 << -1;
    QTest::newRow("wrong root") << QByteArray(kDecl) + "<AlarmLinks />" << -201 << QStringList{} << -1 << -1;
    QTest::newRow("empty root") << d + "</AlarmLink>" << 0 << QStringList{} << -1 << -1;
    // The three key attributes are needed to make a source, so device 2 is not added, while device
    // 1, read before it, stays.
    QTest::newRow("AlarmDevice without ChannelType")
        << d + dev1 + "<AlarmDevice DevID=\"2\" Channel=\"0\" />" + "</AlarmLink>" << -401 << QStringList{"1:0:0"} << -1 << -1;
    // Here the source and its type link exist already when the missing attribute is met. The link
    // stays with the values read so far, TimeAfter 77 among them, and with no policies.
    QTest::newRow("type element without Sound")
        << d + dev1 + "<AlarmDevice DevID=\"2\" Channel=\"0\" ChannelType=\"0\"><MotionDetecet AlarmRecord=\"1\" TimeBefore=\"3\" "
                      "TimeAfter=\"77\" Emap=\"0\" Capture=\"0\" /></AlarmDevice></AlarmLink>"
        << -401 << QStringList{"1:0:0", "2:0:0"} << 0 << 77;
    // The policy lacking an attribute is not added, and the good one before it remains, hence a
    // count of 1.
    QTest::newRow("Policy without DecoderChanner")
        << d + dev1 + "<AlarmDevice DevID=\"2\" Channel=\"0\" ChannelType=\"0\">" + motion + policy
               + "<Policy DevID=\"1\" Channel=\"1\" window=\"1\" Prepoint=\"0\" stayTime=\"30\" Decoder=\"0\" />" + policy
               + "</MotionDetecet></AlarmDevice></AlarmLink>"
        << -401 << QStringList{"1:0:0", "2:0:0"} << 1 << 77;
    // A fault in AlarmSet is reported with the same code and does not cost the source 1:0:0. That
    // source has no motion link, hence -1.
    QTest::newRow("kind without Capture")
        << d + dev1 + "<AlarmSet><MotionDetecet Enable=\"1\" Sound=\"1\" /></AlarmSet></AlarmLink>" << -401
        << QStringList{"1:0:0"} << -1 << -1;
}

void tst_XmlAlarmLink::brokenFiles()
{
    QFETCH(QByteArray, content);
    QFETCH(int, code);
    QFETCH(QStringList, keys);
    CXmlAlarmLink store;
    // Old contents with a motion link of their own, to tell a load that left the store alone from
    // one that emptied it.
    store.NewSource(99, 0, 0)->AddAction(1);
    QCOMPARE(store.Load(BrokenFile(m_fx, content, "alarmlink.xml").toUtf8().constData()), code);
    QCOMPARE(Keys(store), keys);
    AlarmTypeLink *motion = nullptr;
    if (!keys.isEmpty()) {
        // A key such as "2:0:0" splits into device, channel and channel type. FindSource can be
        // used without a null check because the comparison of keys above ends the test on a
        // mismatch.
        const QStringList parts = keys.last().split(':');
        motion = store.FindSource(parts[0].toInt(), parts[1].toInt(), parts[2].toInt())->GetAction(1);
    }
    QFETCH(int, policies);
    if (policies < 0) {
        // A row with -1 expects no motion link, except where 99:0:0 survived with the one it was
        // given before the load.
        QVERIFY(!motion || keys.last() == "99:0:0");
    } else {
        QVERIFY(motion);
        int count = 0;
        AlarmLinkPolicy p;
        // The policy walk hands out copies through p and returns 0 as long as there is one, so any
        // other value ends it.
        for (int r = motion->GetFirstPolicy(p); r == 0; r = motion->GetNextPolicy(p))
            ++count;
        QCOMPARE(count, policies);
        QTEST(int(motion->TimeAfter), "timeAfter");
        QCOMPARE(int(motion->TimeBefore), 3);
    }
    QCOMPARE(store.Load(nullptr), -101);
}

// Two opposite rules for repeats: a later AlarmDevice with the same key replaces the earlier one
// whole, without merging their types, but inside one device or AlarmSet the first element of a
// name counts.
void tst_XmlAlarmLink::firstOfRepeatedElementsAndLaterSources()
{
    const QByteArray text = QByteArray(kDecl)
        + "<AlarmLink>"
          "<AlarmDevice DevID=\"5\" Channel=\"0\" ChannelType=\"0\"><VideoLost AlarmRecord=\"0\" TimeBefore=\"1\" TimeAfter=\"1\" Emap=\"0\" Capture=\"0\" Sound=\"0\" /></AlarmDevice>"
          "<AlarmDevice DevID=\"5\" Channel=\"0\" ChannelType=\"0\">"
          "<MotionDetecet AlarmRecord=\"0\" TimeBefore=\"11\" TimeAfter=\"1\" Emap=\"0\" Capture=\"0\" Sound=\"0\" />"
          "<MotionDetecet AlarmRecord=\"0\" TimeBefore=\"22\" TimeAfter=\"1\" Emap=\"0\" Capture=\"0\" Sound=\"0\" />"
          "</AlarmDevice>"
          "<AlarmSet><VideoLost Enable=\"1\" Sound=\"0\" Capture=\"0\" />"
          "<AlarmSensor Enable=\"1\" Sound=\"1\" Capture=\"1\" SoundPath=\"a.wav\" />"
          "<AlarmSensor Enable=\"0\" Sound=\"0\" Capture=\"0\" SoundPath=\"b.wav\" /></AlarmSet>"
          "</AlarmLink>";
    CXmlAlarmLink store;
    QCOMPARE(store.Load(m_fx.write(text, "alarmlink.xml").toUtf8().constData()), 0);
    QCOMPARE(store.SourceCount(), 1);
    AlarmLinkSource *source = store.FindSource(5, 0, 0);
    QVERIFY(!source->GetAction(3)); // the later AlarmDevice replaced the earlier one
    QCOMPARE(int(source->GetAction(1)->TimeBefore), 11);
    // AlarmSet is found after the sources too; a kind without SoundPath has
    // an empty path and the kinds after it are read.
    QCOMPARE(int(store.GetKindSet(3)->Enable), 1);
    QCOMPARE(QByteArray(store.GetKindSet(3)->SoundPath), QByteArray());
    // The second AlarmSensor, with b.wav, is passed over, just as the motion element with
    // TimeBefore 22 was.
    QCOMPARE(QByteArray(store.GetKindSet(0)->SoundPath), QByteArray("a.wav"));
}

// Text is read as atoi reads it, then cut to the width of the field. Out-of-range numbers are
// therefore no load error; they wrap.
void tst_XmlAlarmLink::numbersFollowAtoiAndFieldWidths()
{
    // Longer than SoundPath can hold: 255 characters are kept, and the rest is dropped without
    // failing the load.
    QByteArray longPath(300, 'p');
    const QByteArray text = QByteArray(kDecl)
        + "<AlarmLink><AlarmSet><VideoShelter Enable=\"7\" Sound=\"x\" Capture=\" 2y\" SoundPath=\"" + longPath + "\" /></AlarmSet>"
          "<AlarmDevice DevID=\"-3\" Channel=\"65535\" ChannelType=\"0\">"
          "<VideoShelter AlarmRecord=\"1\" TimeBefore=\"30abc\" TimeAfter=\"65536\" Emap=\"0\" Capture=\"0\" Sound=\"0\">"
          "<Policy DevID=\"12\" Channel=\"70000\" window=\"2\" Prepoint=\"-0\" stayTime=\"-5\" Decoder=\"1\" DecoderChanner=\"1\" />"
          "</VideoShelter></AlarmDevice></AlarmLink>";
    CXmlAlarmLink store;
    QCOMPARE(store.Load(m_fx.write(text, "alarmlink.xml").toUtf8().constData()), 0);
    // A channel of 65535 is the 16-bit -1, found by either spelling.
    AlarmLinkSource *source = store.FindSource(-3, -1, 0);
    QVERIFY(source);
    QCOMPARE(store.FindSource(-3, 65535, 0), source);
    AlarmTypeLink *link = source->GetAction(2);
    // Reading stops at the first character that is no digit, so "30abc" gives 30.
    QCOMPARE(int(link->TimeBefore), 30);
    // 65536 is one more than 16 bits can hold and wraps to 0.
    QCOMPARE(int(link->TimeAfter), 0);
    AlarmLinkPolicy p;
    QCOMPARE(link->GetFirstPolicy(p), 0);
    QCOMPARE(int(p.Channel), 70000 - 65536);
    QCOMPARE(p.stayTime, -5);
    const AlarmKindSet *kind = store.GetKindSet(2);
    // "x" has no digits and gives 0. In " 2y" the leading blank is skipped and the 2 is taken.
    QCOMPARE(int(kind->Sound), 0);
    QCOMPARE(int(kind->Capture), 2);
    QCOMPARE(qstrlen(kind->SoundPath), 255u);

    const QString out = m_fx.fresh("alarmlink.xml");
    QCOMPARE(store.Save(out.toUtf8().constData()), 0);
    const QByteArray saved = StoreFixture::read(out);
    // The two ids are written differently: DevID as unsigned, so -3 becomes 4294967296 - 3 =
    // 4294967293, and Channel as signed, so 65535 comes out as -1.
    QVERIFY(saved.contains("<AlarmDevice DevID=\"4294967293\" Channel=\"-1\" ChannelType=\"0\">"));
    QVERIFY(saved.contains("TimeBefore=\"30\" TimeAfter=\"0\""));
    QVERIFY(saved.contains("Channel=\"4464\""));
}

void tst_XmlAlarmLink::walkSurvivesDeletes()
{
    CXmlAlarmLink store;
    for (int dev = 1; dev <= 6; ++dev)
        store.NewSource(dev, 0, 0);
    // Dropping the source just returned, as the editor does for devices
    // that are gone, still visits every source once.
    QStringList seen;
    // The walk's position is in the store and not in s, so s may be deleted inside the loop. After
    // the deletion s must not be used again; its fields are read before that.
    for (AlarmLinkSource *s = store.GetFirstSource(); s; s = store.GetNextSource()) {
        seen << QString::number(s->GetDevID());
        if (s->GetDevID() % 2)
            QCOMPARE(store.DeleteSource(s->GetDevID(), s->GetChannel(), s->GetChannelType()), 0);
    }
    QCOMPARE(seen, (QStringList{"1", "2", "3", "4", "5", "6"}));
    QCOMPARE(Keys(store), (QStringList{"2:0:0", "4:0:0", "6:0:0"}));

    // Removing the source that would come next, or clearing, leaves no
    // dangling cursor either.
    AlarmLinkSource *first = store.GetFirstSource();
    QCOMPARE(first->GetDevID(), 2);
    // After 2 the walk would go on to 4. Deleting 4 has to move the cursor along, so the next call
    // gives 6 and not a freed source.
    QCOMPARE(store.DeleteSource(4, 0, 0), 0);
    QCOMPARE(store.GetNextSource()->GetDevID(), 6);
    // Starts a new walk so that the cursor stands on a live source when everything is cleared.
    store.GetFirstSource();
    store.ClearSources();
    QVERIFY(!store.GetNextSource());
    QCOMPARE(store.DeleteSource(4, 0, 0), -1);
    QVERIFY(!store.GetFirstSource());
}

// The store owns its sources and kind sets. Adding under a key already in use frees the old entry,
// so pointers to it are invalid from then on.
void tst_XmlAlarmLink::replacedEntriesAreFreed()
{
    // Under AddressSanitizer every replaced source and record must be freed
    // exactly once: a leak or a double free fails the run.
    CXmlAlarmLink store;
    store.NewSource(12, 3, 0)->AddAction(1);
    QVERIFY(store.HasSource(12, 3, 0));
    AlarmLinkSource *second = store.NewSource(12, 3, 0);
    QCOMPARE(store.FindSource(12, 3, 0), second);
    // The new source starts empty; the type link of the one it replaced is not carried over.
    QVERIFY(!second->GetAction(1));

    AlarmLinkSource *mine = new AlarmLinkSource(12, 3, 0);
    mine->AddAction(2);
    // From here the store owns the object, so the test must not delete it.
    store.AddSource(mine);
    QCOMPARE(store.FindSource(12, 3, 0), mine);
    store.AddSource(mine); // the very object held: kept, not freed
    QCOMPARE(store.FindSource(12, 3, 0), mine);
    QVERIFY(mine->GetAction(2));
    // A null source is ignored, and the one held stays.
    store.AddSource(nullptr);
    QCOMPARE(store.SourceCount(), 1);

    store.NewKindSet(1)->Enable = 1;
    // Asking for a kind that exists gives a fresh one with Enable back at 0, not the entry set in
    // the line before.
    QCOMPARE(int(store.NewKindSet(1)->Enable), 0);
    QCOMPARE(store.DeleteKindSet(1), 0);
    QCOMPARE(store.DeleteKindSet(1), -1);
    QCOMPARE(store.DeleteSource(12, 3, 0), 0);
    QCOMPARE(store.DeleteSource(12, 3, 0), -1);
    QVERIFY(!store.HasSource(12, 3, 0));
}

void tst_XmlAlarmLink::copyAndClone()
{
    CXmlAlarmLink live;
    QCOMPARE(live.Load(m_fx.write(kFixture, "alarmlink.xml").toUtf8().constData()), 0);
    // A null source is refused before anything is cleared, so both sources are still there.
    QCOMPARE(live.CopyFrom(nullptr), -1);
    QCOMPARE(live.SourceCount(), 2);
    // Copying a store onto itself must leave it as it was; clearing the target first would lose
    // the very rules to be copied.
    QCOMPARE(live.CopyFrom(&live), 0);
    QCOMPARE(live.SourceCount(), 2);

    // The editor's working copy shares nothing with the live rules.
    CXmlAlarmLink work;
    work.NewSource(77, 0, 0);
    // Leaves a walk open on a source that the copy is about to drop.
    work.GetFirstSource();
    QCOMPARE(work.CopyFrom(&live), 0);
    QVERIFY(!work.GetNextSource()); // the old walk is over
    QCOMPARE(Keys(work), (QStringList{"10:0:0", "2:1:1"}));
    // Changes a policy list and a kind in the copy. The live store must still show one policy and
    // Enable 1, which fails if either is shared.
    work.FindSource(2, 1, 1)->GetAction(0)->AddPolicy(AlarmLinkPolicy());
    work.GetKindSet(1)->Enable = 0;
    QVERIFY(work.FindSource(2, 1, 1)->GetAction(0) != live.FindSource(2, 1, 1)->GetAction(0));
    QCOMPARE(int(live.GetKindSet(1)->Enable), 1);
    AlarmLinkPolicy p;
    int count = 0;
    for (int r = live.FindSource(2, 1, 1)->GetAction(0)->GetFirstPolicy(p); r == 0;
         r = live.FindSource(2, 1, 1)->GetAction(0)->GetNextPolicy(p))
        ++count;
    QCOMPARE(count, 1);

    // Clone returns a new store that the caller owns, hence the unique_ptr.
    std::unique_ptr<CXmlAlarmLink> clone(live.Clone());
    const QString out = m_fx.fresh("alarmlink.xml");
    QCOMPARE(clone->Save(out.toUtf8().constData()), 0);
    QCOMPARE(StoreFixture::read(out), QByteArray(kFixture));

    CXmlAlarmLink empty;
    // An empty store is a valid source: the copy removes the sources and the kinds as well.
    QCOMPARE(live.CopyFrom(&empty), 0);
    QCOMPARE(live.SourceCount(), 0);
    QVERIFY(!live.GetKindSet(1));
}

// A directory stands at the target path, so the file can't be put there. Save reports -102, and
// both the directory and the rules in memory stay as they were.
void tst_XmlAlarmLink::failedSaveKeepsTarget()
{
    const QString path = BrokenFile(m_fx, "<folder>", "alarmlink.xml");
    CXmlAlarmLink store;
    store.NewSource(1, 0, 0);
    QCOMPARE(store.Save(path.toUtf8().constData()), -102);
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(store.SourceCount(), 1);
}

void tst_XmlAlarmLink::dataManagerAccess()
{
    CDataManager manager;
    CXmlAlarmLink *store = manager.GetAlarmLinkStore();
    QCOMPARE(store, &manager.m_alarmLink);
    // The manager hands out a bare pointer to its member, and getting it takes no part in locking.
    // Code that changes the rules holds this lock around the change, as here.
    manager.LockAlarmLink();
    store->NewSource(12, 3, 0);
    manager.UnlockAlarmLink();
    QVERIFY(manager.HasAlarmSource(12, 3, 0));
    // The channel type is part of the key, so the same device and channel with another type is a
    // different source.
    QVERIFY(!manager.HasAlarmSource(12, 3, 1));
    QCOMPARE(manager.GetUserListStore(), &manager.m_userList);
    QCOMPARE(manager.GetCurrentUserInfo(), &manager.m_userInfo);
    QCOMPARE(manager.GetCurrentUserInfo()->UserID, 0);
}

QTEST_GUILESS_MAIN(tst_XmlAlarmLink)
#include "tst_xmlalarmlink.moc"
