/*
 * Drives the notice bar that rolls alarm and operation texts through a marquee, and checks which
 * text comes next, how it reads and when it stops. A case makes a record in the fixture's pool,
 * hands its id to one of the bar's insertion slots and then asks for the next text as the marquee
 * would. What comes out is read from the marquee's label, not from the bar's inner state, except
 * where the ring itself is counted. The clock is pinned before notices go in, because a notice's
 * life depends on its age. Qt Test runs init before each case and each data row, so no case sees
 * the records of another.
 */
#include "alarmfixture.h"
#include "alarms/alarmnoticebar.h"
#include "alarms/noticering.h"
#include "widgets/rollingsubtitles.h"

#include <QLabel>
#include <QPropertyAnimation>
#include <QSignalSpy>
#include <QtTest>

namespace
{
const qint64 kNow = 1700000000; // the bar's fixed clock

// The conversion is in local time, so expected texts are built through it rather than written out,
// and they hold in whatever time zone the tests run.
QString Hms(qint64 t)
{
    return QDateTime::fromSecsSinceEpoch(t).toString(QStringLiteral("hh:mm:ss"));
}

// An operation line as it rolls: its time, then its text.
QString Op(const QString &text, qint64 t = kNow)
{
    return Hms(t) + QLatin1Char(' ') + text;
}
} // namespace

class TestAlarmNoticeBar : public QObject
{
    Q_OBJECT

    CAlarmFixture m_fixture;

    // The texts the bar rolls next, one per request of the marquee.
    static QStringList Roll(CAlarmNoticeBar &bar, int count)
    {
        QStringList out;
        for (int i = 0; i < count; ++i) {
            // The slot puts the next text into the label itself, so the label has to be read after
            // each call. The position lives in the bar: a second Roll goes on where the first one
            // stopped.
            bar.slot_nextItem();
            out << bar.Rolling()->label()->text();
        }
        return out;
    }
    static CAlarmNoticeBar *NewBar()
    {
        CAlarmNoticeBar *bar = new CAlarmNoticeBar;
        bar->SetClock([] { return kNow; });
        return bar;
    }

private slots:
    void initTestCase() { m_fixture.Start(); }
    void init() { QVERIFY(m_fixture.ResetAndLogIn()); }

    void ringGrowsToFiveThenOverwrites()
    {
        CAlarmNoticeBar bar;
        bar.SetClock([] { return kNow; });
        // A new ring already counts one item although nothing was inserted, so four notices bring
        // it to 1 + 4 = 5.
        QCOMPARE(bar.Ring().Count(), 1);
        for (int i = 0; i < 4; ++i)
            bar.slot_InsertOneOperatetoTalbe(CAlarmFixture::NewRecord(10, 0, 10, kNow), QStringLiteral("n%1").arg(i));
        QCOMPARE(bar.Ring().Count(), 5);
        // The fifth notice finds five items in place and has to replace one, so the count stays.
        bar.slot_InsertOneOperatetoTalbe(CAlarmFixture::NewRecord(10, 0, 10, kNow), QStringLiteral("n4"));
        QCOMPARE(bar.Ring().Count(), 5);
        // An id the pool does not know adds nothing.
        bar.slot_InsertOneAlarmToTalbe(-5);
        QCOMPARE(bar.Ring().Count(), 5);
    }

    void fullRingReplacesTheLastShown()
    {
        CAlarmNoticeBar bar;
        bar.SetClock([] { return kNow; });
        for (int i = 0; i < 4; ++i)
            bar.slot_InsertOneOperatetoTalbe(CAlarmFixture::NewRecord(10, 0, 10, kNow), QStringLiteral("n%1").arg(i));
        // Each new notice went in at the current index: the newest comes first.
        QCOMPARE(Roll(bar, 2), QStringList({Op("n3"), Op("n2")}));
        bar.slot_InsertOneOperatetoTalbe(CAlarmFixture::NewRecord(10, 0, 10, kNow), QStringLiteral("new"));
        // "n2" was shown last and is overwritten; the new one is next.
        QCOMPARE(Roll(bar, 5), QStringList({Op("new"), Op("n1"), Op("n0"), Op("n3"), Op("new")}));
        // Rolling might pass over a leftover, so the stored items are looked at as well. They hold
        // UTF-8 with the time already in front, hence the comparison with the whole line.
        for (int i = 0; i < bar.Ring().Count(); ++i)
            QVERIFY(bar.Ring().Item(i)->text != Op("n2").toUtf8());
    }

    void itemsEnd_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<qint64>("age");
        QTest::addColumn<bool>("handle");
        QTest::addColumn<QStringList>("rolled"); // "*" any non-empty text

        // The alarm is marked handled while it waits in the ring. It still gets one showing, and
        // the next request finds nothing and yields an empty text.
        QTest::newRow("handled alarm shows once more") << 1 << qint64(0) << true << QStringList({"*", ""});
        // This row and the next one pin the limit from both sides: an age of 120 s still allows a
        // second showing, 121 s does not.
        QTest::newRow("notice at 120 s rolls on") << 10 << qint64(120) << false << QStringList({"line", "line"});
        QTest::newRow("notice at 121 s shows once more") << 10 << qint64(121) << false << QStringList({"line", ""});
        // A negative age puts the event 500 s after the bar's clock, as a device with a fast clock
        // might report it. It must count as young, not as expired.
        QTest::newRow("event in the future rolls on") << 10 << qint64(-500) << false << QStringList({"line", "line"});
    }
    void itemsEnd()
    {
        QFETCH(int, type);
        QFETCH(qint64, age);
        QFETCH(bool, handle);
        QFETCH(QStringList, rolled);
        CAlarmNoticeBar bar;
        bar.SetClock([] { return kNow; });
        // The age is turned into the event's time against the pinned clock: 120 gives 1699999880.
        const int id = CAlarmFixture::NewRecord(10, 0, type, kNow - age);
        // Type 10 is an operation line, whose text the caller supplies. For the other types the
        // bar makes up the text from the record, so the slot takes the id alone.
        if (type == 10)
            bar.slot_InsertOneOperatetoTalbe(id, QStringLiteral("line"));
        else
            bar.slot_InsertOneAlarmToTalbe(id);
        // Marking comes after the insertion on purpose: the item is already in the ring and has to
        // notice the change in its record by itself.
        if (handle)
            QVERIFY(CAppContext::GetInstance()->SetAlarmRecordHandled(id));
        const QStringList got = Roll(bar, rolled.size());
        for (int i = 0; i < rolled.size(); ++i) {
            if (rolled[i] == QLatin1String("*"))
                QVERIFY2(!got[i].isEmpty(), qPrintable(got.join('|')));
            else if (rolled[i].isEmpty())
                QCOMPARE(got[i], QString());
            else // an operation line, after the time of its event
                QCOMPARE(got[i], Op(rolled[i], kNow - age));
        }
    }

    void releasedRecordEndsItsNotice()
    {
        // The record goes back to the pool and is handed out again under a
        // new id: the bar's item must not follow the reused record.
        CAlarmNoticeBar bar;
        bar.SetClock([] { return kNow; });
        const int id = CAlarmFixture::NewRecord(10, 0, 1, kNow);
        bar.slot_InsertOneAlarmToTalbe(id);
        QVERIFY(CAppContext::GetInstance()->FreeAlarmRecord(id));
        const int reused = CAlarmFixture::NewRecord(10, 0, 1, kNow);
        // The rest of the case depends on this: a reused record must come with a new id, or the
        // bar could not tell it from the old one.
        QVERIFY(reused != id);
        // The second text decides. Whether the first request still shows the alarm is left open,
        // but after it the item must be gone, although an unhandled record of the same kind is in
        // the pool.
        QCOMPARE(Roll(bar, 2).last(), QString());
    }

    void alarmTexts_data()
    {
        QTest::addColumn<int>("device");
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("expected"); // %1 the time

        // Disk and connection alarms concern the device as a whole, so the line ends after the
        // device name, without a channel part.
        QTest::newRow("disk full") << 10 << 0 << 4 << "[Alarm.DiskFul] %1 Gate";
        QTest::newRow("disconnect") << 10 << 0 << 7 << "[Alarm.Disconnect] %1 Gate";
        // Channels are stored from 0 and shown from 1: channel 0 reads as 1, and input 3 in the
        // next row reads as 4. Inputs also have a channel word of their own.
        QTest::newRow("motion channel 0") << 10 << 0 << 1 << "[Alarm.Motion] %1 Gate_Alarm.ChannelNo1";
        QTest::newRow("input 3") << 10 << 3 << 0 << "[Alarm.AlarmSensor] %1 Gate_Alarm.Alarm Channel4";
        QTest::newRow("no name: address") << 11 << 0 << 3 << "[Alarm.Lost] %1 127.0.0.11_Alarm.ChannelNo1";
        // A type without a name leaves its tag empty, but the space before the time stays. With an
        // unknown device the name is empty too, and the time stands between two spaces.
        QTest::newRow("unknown type") << 10 << 0 << 9 << " %1 Gate";
        QTest::newRow("unknown device") << 99 << 0 << 1 << " %1 ";
    }
    void alarmTexts()
    {
        QFETCH(int, device);
        QFETCH(int, channel);
        QFETCH(int, type);
        QFETCH(QString, expected);
        CAlarmNoticeBar bar;
        bar.SetClock([] { return kNow; });
        // The event lies 5 s before the bar's clock, so a line that took the clock's time instead
        // of the record's would fail here.
        bar.slot_InsertOneAlarmToTalbe(CAlarmFixture::NewRecord(device, channel, type, kNow - 5));
        QCOMPARE(Roll(bar, 1).first(), expected.arg(Hms(kNow - 5)));
    }

    void longNoticeIsCutAtACharacter()
    {
        CAlarmNoticeBar bar;
        bar.SetClock([] { return kNow; });
        const QString text(150, QChar(0x00E9)); // 300 bytes of two-byte characters
        bar.slot_InsertOneOperatetoTalbe(CAlarmFixture::NewRecord(10, 0, 10, kNow), text);
        // After the time and its space (9 bytes), 123 fit in 255 bytes.
        QCOMPARE(Roll(bar, 1).first(), Op(QString(123, QChar(0x00E9))));
        // Three-byte characters: 82.
        bar.slot_InsertOneOperatetoTalbe(CAlarmFixture::NewRecord(10, 0, 10, kNow), QString(100, QChar(0x4E2D)));
        // The same 246 bytes are left after the time and its space: 246 / 3 = 82. The second
        // notice can be read at once because a new one goes in as the next to roll.
        QCOMPARE(Roll(bar, 1).first(), Op(QString(82, QChar(0x4E2D))));
    }

    // A line wider than the text before it, or than the whole strip, runs whole: the label takes the width of
    // its text when the marquee asks for it, and the run takes it from the right edge until its last letter
    // has left at the left edge.
    void wideLineRunsWhole_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("widerThanStrip");
        QTest::newRow("a refusal line, wider than the first text") << "Device [Car park recorder] login failed: the device does not answer"
                                        << false;
        QTest::newRow("wider than the strip")
            << "Device [Car park recorder, second floor, north ramp] login failed: the device does not answer, "
               "and the next attempt follows when the reconnect interval has passed"
            << true;
    }
    void wideLineRunsWhole()
    {
        QFETCH(QString, text);
        QFETCH(bool, widerThanStrip);
        CAlarmNoticeBar bar;
        bar.SetClock([] { return kNow; });
        bar.resize(631, 25);
        bar.show();
        // The strip gets its final width from the layout once the window is up. The widths
        // compared below would mean little before that.
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.StartSubtitles();
        CRollingSubtitles *strip = bar.Rolling();
        QLabel *label = strip->label();
        // Taken before the line goes in, to show further down that the label really had to grow.
        const int before = label->width();
        bar.slot_InsertOneOperatetoTalbe(CAlarmFixture::NewRecord(10, 0, 10, kNow), text);

        // The marquee's own restart tick asks for the line.
        QTimerEvent tick(strip->restartTimerId());
        // sendEvent handles the tick before it returns, so the line is in the label for the next
        // check without waiting for a timer.
        QCoreApplication::sendEvent(strip, &tick);
        QCOMPARE(label->text(), Op(text));
        const int need = label->fontMetrics().horizontalAdvance(label->text());
        // A check on the data row itself: a line no wider than the old label would pass the rest
        // without showing any growth.
        QVERIFY2(need > before, qPrintable(QStringLiteral("%1 px after %2 px").arg(need).arg(before)));
        if (widerThanStrip)
            QVERIFY2(need > strip->width(), qPrintable(QStringLiteral("%1 px in %2").arg(need).arg(strip->width())));
        QVERIFY2(label->width() >= need, qPrintable(QStringLiteral("%1 px for %2").arg(label->width()).arg(need)));
        // The text starts outside the right edge and ends outside the left one, so it travels the
        // strip's width plus its own. A strip of 500 px and a label of 400 px give a run of 900
        // and a restart period of 900 * 12 = 10800.
        QCOMPARE(strip->runLength(), strip->width() + label->width());
        QCOMPARE(strip->restartPeriod(), strip->runLength() * 12);
        QCOMPARE(strip->animation()->startValue().toRect().x(), strip->width());
        // QRect::right() is x + width - 1, so -1 means the last pixel column lies just left of the
        // strip. A label of 400 px ends at x = -400.
        QCOMPARE(strip->animation()->endValue().toRect().right(), -1);
        // Half way through, and at the end of the run, the label still holds the whole line.
        for (int at : {strip->animation()->duration() / 2, strip->animation()->duration()}) {
            // Setting the time moves the animation there at once, so neither point has to be
            // waited for.
            strip->animation()->setCurrentTime(at);
            QCOMPARE(label->width(), strip->runLength() - strip->width());
            QVERIFY(label->width() >= label->sizeHint().width());
        }
    }

    void clicks_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("emitted");

        QTest::newRow("caption") << "text" << int(Qt::LeftButton) << 1;
        QTest::newRow("rolling text") << "label" << int(Qt::LeftButton) << 1;
        QTest::newRow("strip") << "rolling" << int(Qt::LeftButton) << 1;
        QTest::newRow("icon") << "icon" << int(Qt::LeftButton) << 0;
        QTest::newRow("right button") << "text" << int(Qt::RightButton) << 0;
    }
    void clicks()
    {
        QFETCH(QString, target);
        QFETCH(int, button);
        QFETCH(int, emitted);
        CAlarmNoticeBar bar;
        bar.resize(631, 25);
        bar.show();
        QVERIFY(QTest::qWaitForWindowExposed(&bar));
        bar.Rolling()->label()->setText(QStringLiteral("notice"));
        // Sized to its text, the label covers the point (2, 2) that is pressed below.
        bar.Rolling()->label()->adjustSize();
        QSignalSpy spy(&bar, &CAlarmNoticeBar::sig_mousePress);
        // The getters return different widget classes, and the casts give the branches of the
        // conditional one common type. A target that is none of the three names means the icon.
        QWidget *w = target == "text"      ? static_cast<QWidget *>(bar.TextLabel())
                     : target == "label"   ? static_cast<QWidget *>(bar.Rolling()->label())
                     : target == "rolling" ? static_cast<QWidget *>(bar.Rolling())
                                           : static_cast<QWidget *>(bar.IconLabel());
        // A press without a release is sent, because the bar has to emit on the press itself.
        QTest::mousePress(w, Qt::MouseButton(button), Qt::NoModifier, QPoint(2, 2));
        QCOMPARE(spy.count(), emitted);
    }
};

QTEST_MAIN(TestAlarmNoticeBar)
#include "tst_alarmnoticebar.moc"
