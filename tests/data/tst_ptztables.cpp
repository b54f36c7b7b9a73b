/*
 * Drives CPtzTables from the outside: records and whole blocks go in under a channel key, and the
 * checks read them back through the table's lookups. Preset() and Point() build the records, with
 * marker bytes that tell apart two records of the same number, and Numbers() turns a cruise into
 * text that a data row can state. Each test makes its own table, so nothing carries over and the
 * order of the tests does not matter. The last one shares a table between a writing and a reading
 * thread.
 */
#include "data/ptztables.h"

#include <QtTest>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>

// Presets and cruises kept per channel: merge by preset number, the point
// edits, and the bounds on counts that devices fill in.
class tst_PtzTables : public QObject
{
    Q_OBJECT

private slots:
    void presetListRoundTrip();
    void presetListCounts_data();
    void presetListCounts();
    void presetEdits();
    void cruiseListCounts_data();
    void cruiseListCounts();
    void cruiseEdits_data();
    void cruiseEdits();
    void cruiseInfoBoundedTo64Points();
    void concurrentEditsAndReads();
};

namespace {

const QByteArray kKey = "3:1";

PTZ_PRESET_INFO Preset(int number, int marker = 0)
{
    PTZ_PRESET_INFO p;
    // Unset bytes need a known value, because presetListRoundTrip compares whole records with
    // memcmp.
    memset(&p, 0, sizeof p);
    p.byHead[0] = uint8_t(marker);
    p.byPresetNo = uint8_t(number);
    p.byDwell = 10;
    p.bySpeed = 20;
    p.byRest[31] = uint8_t(marker);
    return p;
}

PtzCruisePoint Point(int cruise, int number, int marker = 0)
{
    PtzCruisePoint e;
    memset(&e, 0, sizeof e);
    e.wCruiseNo = uint16_t(cruise);
    e.point = Preset(number, marker);
    return e;
}

// Preset numbers of a cruise, in list order; "-" when the cruise is absent.
QString Numbers(CPtzTables &t, int cruise)
{
    std::vector<PTZ_PRESET_INFO> points;
    // A cruise that yields no points also reads "-"; cruiseListCounts relies on that for cruise 2,
    // which arrives with a point count of 0.
    if (t.GetCruisePoints(kKey, cruise, &points) == 0 && points.empty())
        return "-";
    QStringList out;
    for (const PTZ_PRESET_INFO &p : points)
        out << QString::number(p.byPresetNo);
    return out.join(',');
}

} // namespace

void tst_PtzTables::presetListRoundTrip()
{
    CPtzTables t;
    QVERIFY(!t.HasPtzPresets(kKey));
    auto list = std::make_unique<PtzPresetList>();
    memset(list.get(), 0, sizeof *list);
    QVERIFY(!t.GetPtzPresetList(kKey, list.get()));
    t.SetPtzPresetList(kKey, *list);   // count 0: read, and empty
    QVERIFY(t.HasPtzPresets(kKey));
    // kKey is a prefix of this key, so a lookup that matched only the beginning would show up
    // here.
    QVERIFY(!t.HasPtzPresets("3:10"));

    list->nCount = 3;
    list->presets[0] = Preset(4, 1);
    list->presets[1] = Preset(2, 2);
    list->presets[2] = Preset(4, 3);   // same number again: overwrites the first
    t.SetPtzPresetList(kKey, *list);
    auto out = std::make_unique<PtzPresetList>();
    // The fill makes sure that the count and records checked below were written by the call.
    memset(out.get(), 0xEE, sizeof *out);
    QVERIFY(t.GetPtzPresetList(kKey, out.get()));
    // Numbers 4, 2, 4 merge into two presets. The second 4 takes over slot 0, where the first one
    // was, and 2 stays in slot 1.
    QCOMPARE(out->nCount, 2);
    QCOMPARE(memcmp(&out->presets[0], &list->presets[2], sizeof(PTZ_PRESET_INFO)), 0);
    QCOMPARE(memcmp(&out->presets[1], &list->presets[1], sizeof(PTZ_PRESET_INFO)), 0);
}

void tst_PtzTables::presetListCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("stored");
    QTest::newRow("negative") << -3 << 0;
    QTest::newRow("256") << 256 << 256;
    QTest::newRow("past the block") << 5000 << 256;
    QTest::newRow("huge") << 0x7fffffff << 256;
}

void tst_PtzTables::presetListCounts()
{
    QFETCH(int, count);
    QFETCH(int, stored);
    CPtzTables t;
    auto list = std::make_unique<PtzPresetList>();
    memset(list.get(), 0, sizeof *list);
    // The count is set apart from the records: the block is always filled completely, so only the
    // clamping of the count decides how many are stored.
    list->nCount = count;
    // numbers 0..255 are all the byte holds, so every record is its own preset
    for (int i = 0; i < PTZ_MAX_PRESETS; ++i)
        list->presets[i] = Preset(i);
    t.SetPtzPresetList(kKey, *list);
    auto out = std::make_unique<PtzPresetList>();
    // This holds for the negative row too: the key exists with an empty list, which differs from a
    // key that was never set.
    QVERIFY(t.GetPtzPresetList(kKey, out.get()));
    QCOMPARE(out->nCount, stored);
}

void tst_PtzTables::presetEdits()
{
    CPtzTables t;
    t.SetPtzPreset(kKey, Preset(5, 1));
    t.SetPtzPreset(kKey, Preset(6, 1));
    t.SetPtzPreset(kKey, Preset(5, 2));   // overwrites in place
    PTZ_PRESET_INFO found = Preset(0, 0xAA);
    QVERIFY(t.FindPtzPreset(kKey, 5, &found));
    QCOMPARE(int(found.byHead[0]), 2);
    // A failed search must not touch the caller's record, which the next check confirms.
    QVERIFY(!t.FindPtzPreset(kKey, 7, &found));
    QCOMPARE(int(found.byPresetNo), 5);   // left as it was

    // Marker 9 differs from the stored marker 2, so an update that copied the whole record would
    // be noticed.
    PTZ_PRESET_INFO settings = Preset(5, 9);
    settings.byDwell = 33;
    settings.bySpeed = 44;
    t.UpdatePtzPresetSettings(kKey, settings);
    QVERIFY(t.FindPtzPreset(kKey, 5, &found));
    QCOMPARE(int(found.byDwell), 33);
    QCOMPARE(int(found.bySpeed), 44);
    QCOMPARE(int(found.byHead[0]), 2);   // only the two settings change

    // the copy handed out stays valid after the preset is gone
    t.DeletePtzPreset(kKey, Preset(5));
    QCOMPARE(int(found.byDwell), 33);
    // A null output pointer is allowed and turns the call into a plain existence test.
    QVERIFY(!t.FindPtzPreset(kKey, 5, nullptr));
    QVERIFY(t.FindPtzPreset(kKey, 6, nullptr));
    t.DeletePtzPreset("9:9", Preset(6));   // missing key: nothing
    t.FreeAllPresets();
    QVERIFY(!t.HasPtzPresets(kKey));
}

void tst_PtzTables::cruiseListCounts_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("points");    // point count of every group
    QTest::addColumn<int>("cruises");   // cruises stored
    QTest::addColumn<int>("stored");    // points of the last stored cruise
    // A point count of -1 stands for a mix: cruise 1 gets 3 points and the others get 0.
    QTest::newRow("two groups, 3 and 0 points") << 2 << -1 << 1 << 3;
    QTest::newRow("negative count") << -1 << 3 << 0 << 0;
    QTest::newRow("count past the block") << 1000 << 3 << 32 << 3;
    // 65535 is the largest value wPointCount can hold; it is cut to the 64 points a cruise has
    // room for.
    QTest::newRow("points past the cruise") << 1 << 65535 << 1 << 64;
}

void tst_PtzTables::cruiseListCounts()
{
    QFETCH(int, count);
    QFETCH(int, points);
    QFETCH(int, cruises);
    QFETCH(int, stored);
    CPtzTables t;
    auto list = std::make_unique<PtzCruiseList>();
    memset(list.get(), 0, sizeof *list);
    list->nCount = count;
    for (int i = 0; i < PTZ_MAX_CRUISES; ++i) {
        PTZ_CRUISE_INFO &c = list->cruises[i];
        c.wCruiseNo = uint16_t(i + 1);
        c.wPointCount = uint16_t(points >= 0 ? points : (i == 0 ? 3 : 0));
        for (int j = 0; j < PTZ_MAX_CRUISE_POINTS; ++j)
            c.points[j] = Preset(j);
    }
    // The list only carries numbers from 1 to PTZ_MAX_CRUISES, so 40 can disappear only if the old
    // set is dropped rather than merged.
    t.AddCruisePoint(kKey, Point(40, 1));   // replaced by the list
    t.SetCruiseList(kKey, *list);
    QVERIFY(t.HasPtzCruises(kKey));
    QCOMPARE(t.GetCruisePoints(kKey, 40, nullptr), 0);
    int found = 0;
    for (int n = 1; n <= PTZ_MAX_CRUISES; ++n)
        found += t.GetCruisePoints(kKey, n, nullptr) > 0 ? 1 : 0;
    QCOMPARE(found, cruises);
    // Cruise numbers start at 1 without gaps, so the number of stored cruises is also the number
    // of the last one. With none stored, cruise 1 is asked for and must give 0.
    QCOMPARE(t.GetCruisePoints(kKey, cruises > 0 ? cruises : 1, nullptr), stored);
    if (count == 2) {
        QCOMPARE(Numbers(t, 1), QString("0,1,2"));
        QCOMPARE(Numbers(t, 2), QString("-"));
    }
}

void tst_PtzTables::cruiseEdits_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("cruise1");
    QTest::addColumn<QString>("cruise2");
    // both start as cruise 1: 5,7,5,9 and cruise 2: 5,3
    QTest::newRow("delete index 1") << "index" << 1 << "5,5,9" << "5,3";
    // Index -1 means "the first point with this preset number", so only the leading 5 goes and the
    // later one stays.
    QTest::newRow("delete index -1 of preset 5") << "first" << 5 << "7,5,9" << "5,3";
    QTest::newRow("delete index -1 of absent preset") << "first" << 8 << "5,7,5,9" << "5,3";
    // Four points have indexes 0 to 3, so 4 is the first one out of range.
    QTest::newRow("delete index past the end") << "index" << 4 << "5,7,5,9" << "5,3";
    QTest::newRow("delete index -2") << "index" << -2 << "5,7,5,9" << "5,3";
    QTest::newRow("remove preset 5 everywhere") << "remove" << 5 << "7,9" << "3";
    QTest::newRow("delete cruise 1") << "cruise" << 1 << "-" << "5,3";
    QTest::newRow("add point") << "add" << 4 << "5,7,5,9,4" << "5,3";
    QTest::newRow("clear") << "clear" << 0 << "-" << "-";
}

void tst_PtzTables::cruiseEdits()
{
    QFETCH(QString, op);
    QFETCH(int, value);
    QFETCH(QString, cruise1);
    QFETCH(QString, cruise2);
    CPtzTables t;
    for (int n : {5, 7, 5, 9})
        t.AddCruisePoint(kKey, Point(1, n));
    for (int n : {5, 3})
        t.AddCruisePoint(kKey, Point(2, n));
    // Preset 99 is not in the cruise, so a valid index has to select the point by position alone.
    if (op == "index")
        t.DeleteCruisePoint(kKey, Point(1, 99), value);
    else if (op == "first")
        t.DeleteCruisePoint(kKey, Point(1, value), -1);
    else if (op == "remove")
        t.RemovePresetFromCruises(kKey, Preset(value));
    else if (op == "cruise")
        t.DeleteCruise(kKey, value);
    else if (op == "add")
        t.AddCruisePoint(kKey, Point(1, value));
    else if (op == "clear")
        t.ClearCruises(kKey);
    QCOMPARE(Numbers(t, 1), cruise1);
    QCOMPARE(Numbers(t, 2), cruise2);
    // Deleting a single cruise leaves the key in place because cruise 2 remains; clearing removes
    // the key itself.
    QCOMPARE(t.HasPtzCruises(kKey), op != "clear");
}

void tst_PtzTables::cruiseInfoBoundedTo64Points()
{
    CPtzTables t;
    for (int i = 0; i < 3; ++i)
        t.AddCruisePoint(kKey, Point(2, 10 + i));
    auto info = std::make_unique<PTZ_CRUISE_INFO>();
    memset(info.get(), 0, sizeof *info);
    info->wCruiseNo = 2;
    t.GetCruiseInfo(kKey, 2, info.get());
    QCOMPARE(int(info->wPointCount), 3);
    for (int i = 0; i < 3; ++i)
        QCOMPARE(int(info->points[i].byPresetNo), 10 + i);
    QCOMPARE(int(info->points[3].byPresetNo), 0);

    // More points than the block can hold: the first 64 are handed out, so the last slot, 63,
    // carries preset 63.
    for (int i = 0; i < 100; ++i)
        t.AddCruisePoint(kKey, Point(4, i));
    memset(info.get(), 0, sizeof *info);
    t.GetCruiseInfo(kKey, 4, info.get());
    QCOMPARE(int(info->wPointCount), PTZ_MAX_CRUISE_POINTS);
    QCOMPARE(int(info->points[63].byPresetNo), 63);

    // Neither an unknown cruise nor an unknown key may put a count into the block.
    memset(info.get(), 0, sizeof *info);
    t.GetCruiseInfo(kKey, 7, info.get());
    t.GetCruiseInfo("8:8", 2, info.get());
    QCOMPARE(int(info->wPointCount), 0);
}

void tst_PtzTables::concurrentEditsAndReads()
{
    CPtzTables t;
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        // What the reader sees depends on timing, so its results are ignored; the calls only have
        // to overlap with the writer's.
        while (!stop) {
            PTZ_PRESET_INFO p;
            t.FindPtzPreset(kKey, 3, &p);
            std::vector<PTZ_PRESET_INFO> points;
            t.GetCruisePoints(kKey, 1, &points);
            PtzPresetList list;
            t.GetPtzPresetList(kKey, &list);
        }
    });
    std::thread writer([&] {
        for (int i = 0; i < 3000; ++i) {
            // A preset set in step i is deleted in step i + 5, since (i + 5 + 3) % 8 equals i % 8.
            // The last step is 2999, so presets 3 to 7 are left at the end.
            t.SetPtzPreset(kKey, Preset(i % 8));
            t.DeletePtzPreset(kKey, Preset((i + 3) % 8));
            t.AddCruisePoint(kKey, Point(1, i % 8));
            t.RemovePresetFromCruises(kKey, Preset((i + 1) % 8));
            if (i % 100 == 0)
                t.ClearCruises(kKey);
        }
    });
    // The writer is joined before the flag is set, so that the reader keeps running through all
    // the edits. Both threads must be joined before the table they refer to goes out of scope.
    writer.join();
    stop = true;
    reader.join();
    QVERIFY(t.HasPtzPresets(kKey));
}

// Runs the tests without a GUI. The .moc include below is needed because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(tst_PtzTables)
#include "tst_ptztables.moc"
