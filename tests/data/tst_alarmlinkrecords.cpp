/*
 * Tests the alarm link records in memory, with no store file or data manager behind them. An
 * AlarmLinkSource owns type links by alarm type, and each AlarmTypeLink holds an ordered list of
 * policies, which are passed in and out by value. The calls checked for a result code give 0 when
 * done and -1 when nothing was found or the argument was null. The last test hands a cloned type
 * link through the job table of CAppContext. Ownership is half of what is tested: copies must
 * share nothing, and replaced or dropped type links must be freed.
 */
#include "core/appcontext.h"
#include "data/alarmlinksource.h"

#include <QtTest>

#include <memory>

// Each test builds its own records, so any of them can be run alone.
class tst_AlarmLinkRecords : public QObject
{
    Q_OBJECT

private slots:
    void newTypeLinkDefaults();
    void policyWalk();
    void walkSurvivesDeletingThePolicyItStandsOn();
    void twoPoliciesOfOneCamera();
    void windowAndDecoderUse_data();
    void windowAndDecoderUse();
    void modifyPolicyKeepsItsPlace();
    void typeLinkCloneSharesNothing();
    void sourceKeyWidths();
    void addActionReplacesAndFrees();
    void sourceCopyKeepsTargetChannelType();
    void sourceCloneSharesNothing();
    void cloneTravelsInAnAlarmLinkJob();
};

// Policy(5, 2, 3, 40, 1) is device 5, channel 2, window 3, decoder 40, output 1. The 16-bit fields
// are cast, so a channel of 65535 would be stored as -1. The stay time is fixed at 30, and
// Prepoint keeps its default.
static AlarmLinkPolicy Policy(int dev, int channel, int window = 0, int decoder = 0, int decoderChannel = 0)
{
    AlarmLinkPolicy p;
    p.DevID = dev;
    p.Channel = int16_t(channel);
    p.window = int16_t(window);
    p.Decoder = decoder;
    p.DecoderChanner = int16_t(decoderChannel);
    p.stayTime = 30;
    return p;
}

// Lists the device of each policy in walk order, so one comparison checks content and order
// together. It starts a walk of its own on the link.
static QList<int> PolicyDevices(AlarmTypeLink &link)
{
    QList<int> out;
    AlarmLinkPolicy p;
    for (int r = link.GetFirstPolicy(p); r == 0; r = link.GetNextPolicy(p))
        out << p.DevID;
    return out;
}

void tst_AlarmLinkRecords::newTypeLinkDefaults()
{
    AlarmTypeLink link(3);
    QCOMPARE(link.GetType(), 3);
    QCOMPARE(int(link.Emap), 0);
    QCOMPARE(int(link.Capture), 0);
    QCOMPARE(int(link.Sound), 0);
    QCOMPARE(int(link.AlarmRecord), 0);
    QCOMPARE(int(link.TimeBefore), 10);
    QCOMPARE(int(link.TimeAfter), 60);
    QVERIFY(link.IsPolicyListEmpty());
    AlarmLinkPolicy zero;
    // The policy is declared without a value, so the type itself has to zero its fields; the sum
    // covers seven of them in one check.
    QCOMPARE(zero.DevID + zero.Channel + zero.Prepoint + zero.window + zero.stayTime + zero.Decoder + zero.DecoderChanner, 0);
}

void tst_AlarmLinkRecords::policyWalk()
{
    AlarmTypeLink link(1);
    AlarmLinkPolicy p;
    QCOMPARE(link.GetFirstPolicy(p), -1);
    // Asking for the next policy of an empty list is allowed and gives the same -1 as the first.
    QCOMPARE(link.GetNextPolicy(p), -1);
    link.AddPolicy(Policy(7, 1));
    QVERIFY(!link.IsPolicyListEmpty());
    QCOMPARE(link.GetFirstPolicy(p), 0);
    QCOMPARE(p.DevID, 7);
    QCOMPARE(link.GetNextPolicy(p), -1);
    // Past the end the walk stays at the end; it does not start over at device 7.
    QCOMPARE(link.GetNextPolicy(p), -1);
    link.AddPolicy(Policy(8, 1));
    link.AddPolicy(Policy(9, 1));
    QCOMPARE(PolicyDevices(link), (QList<int>{7, 8, 9}));
    link.ClearPolicies();
    QVERIFY(link.IsPolicyListEmpty());
    QCOMPARE(link.GetNextPolicy(p), -1);
}

// Rules may be deleted during a walk, so the step to the next policy must not depend on the one
// just deleted still being there.
void tst_AlarmLinkRecords::walkSurvivesDeletingThePolicyItStandsOn()
{
    AlarmTypeLink link(1);
    for (int dev = 1; dev <= 4; ++dev)
        link.AddPolicy(Policy(dev, 0));
    QList<int> seen;
    AlarmLinkPolicy p;
    for (int r = link.GetFirstPolicy(p); r == 0; r = link.GetNextPolicy(p)) {
        seen << p.DevID;
        // Devices 1, 2 and 4 are deleted as the walk reaches them and 3 is kept, so the walk steps
        // on both from a deleted policy and from one still in the list.
        if (p.DevID != 3)
            QCOMPARE(link.DeletePolicy(p.DevID, p.Channel), 0);
    }
    QCOMPARE(seen, (QList<int>{1, 2, 3, 4}));
    QCOMPARE(PolicyDevices(link), QList<int>{3});
}

void tst_AlarmLinkRecords::twoPoliciesOfOneCamera()
{
    AlarmTypeLink link(1);
    // The two differ only in their window, 1 and 4, which tells below which of them was found.
    AlarmLinkPolicy first = Policy(5, 2, 1), second = Policy(5, 2, 4);
    QCOMPARE(link.AddPolicy(first), 0);
    QCOMPARE(link.AddPolicy(second), 0);
    // The 99s are marks: a search that finds nothing must leave the caller's policy as it was.
    AlarmLinkPolicy out = Policy(99, 99);
    QCOMPARE(link.FindPolicy(5, 3, out), -1);
    QCOMPARE(out.DevID, 99); // untouched
    QCOMPARE(link.FindPolicy(5, 2, out), 0);
    QCOMPARE(int(out.window), 1);
    // One call deletes only the first match, so the camera still has its second policy, with
    // window 4. It takes a second call to remove that, and a third finds nothing.
    QCOMPARE(link.DeletePolicy(5, 2), 0);
    QVERIFY(link.HasPolicy(5, 2));
    QCOMPARE(link.FindPolicy(5, 2, out), 0);
    QCOMPARE(int(out.window), 4);
    QCOMPARE(link.DeletePolicy(5, 2), 0);
    QVERIFY(!link.HasPolicy(5, 2));
    QCOMPARE(link.DeletePolicy(5, 2), -1);
    QVERIFY(link.IsPolicyListEmpty());

    // The channel is compared as its 16-bit signed value.
    link.AddPolicy(Policy(5, -1));
    // Cut to 16 bits with a sign, 65535 is -1, the channel stored above.
    QVERIFY(link.HasPolicy(5, 65535));
}

// The rows spell out the rule: a window or decoder output counts as used only when a policy of
// another camera has it, and a camera is the device and channel together. A camera may therefore
// keep its own window and output when its policy is edited.
void tst_AlarmLinkRecords::windowAndDecoderUse_data()
{
    QTest::addColumn<int>("dev");
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("window");
    QTest::addColumn<int>("decoder");
    QTest::addColumn<int>("decoderChannel");
    QTest::addColumn<bool>("windowUsed");
    QTest::addColumn<bool>("decoderUsed");

    // The type link holds one policy: device 5, channel 2, window 3, decoder 40 output 1.
    QTest::newRow("same camera") << 5 << 2 << 3 << 40 << 1 << false << false;
    // Channel 1 of device 5 is another camera than channel 2, so the window and the output are
    // taken for it.
    QTest::newRow("same device, other channel") << 5 << 1 << 3 << 40 << 1 << true << true;
    QTest::newRow("other device") << 6 << 2 << 3 << 40 << 1 << true << true;
    QTest::newRow("other window and output") << 6 << 2 << 4 << 40 << 2 << false << false;
    // Outputs are numbered per decoder: output 1 is taken on decoder 40 and still free on 41.
    QTest::newRow("same output of another decoder") << 6 << 2 << 4 << 41 << 1 << false << false;
}

void tst_AlarmLinkRecords::windowAndDecoderUse()
{
    QFETCH(int, dev);
    QFETCH(int, channel);
    QFETCH(int, window);
    QFETCH(int, decoder);
    QFETCH(int, decoderChannel);
    AlarmTypeLink link(1);
    link.AddPolicy(Policy(5, 2, 3, 40, 1));
    AlarmLinkPolicy p;
    link.GetFirstPolicy(p);
    // QTEST compares the answer with the named column of the current row.
    QTEST(link.IsWindowUsed(dev, channel, window), "windowUsed");
    QTEST(link.IsDecoderChannelUsed(dev, channel, decoder, decoderChannel), "decoderUsed");
}

void tst_AlarmLinkRecords::modifyPolicyKeepsItsPlace()
{
    AlarmTypeLink link(1);
    link.AddPolicy(Policy(1, 0));
    link.AddPolicy(Policy(2, 0));
    link.AddPolicy(Policy(3, 0));
    AlarmLinkPolicy changed = Policy(20, 7, 8, 50, 2);
    changed.Prepoint = 12;
    // 43200 is more than a signed 16-bit field can hold (32767), so this fails if the stay time is
    // ever made as narrow as the window.
    changed.stayTime = 43200;
    // No policy has device 9, so the call gives -1 and the list must stay as it was.
    QCOMPARE(link.ModifyPolicy(9, 0, changed), -1);
    QCOMPARE(PolicyDevices(link), (QList<int>{1, 2, 3}));
    // The new values replace the key as well: what was device 2, channel 0 is now found as 20, 7,
    // still between 1 and 3. Deleting and adding again would have put it last.
    QCOMPARE(link.ModifyPolicy(2, 0, changed), 0);
    QCOMPARE(PolicyDevices(link), (QList<int>{1, 20, 3}));
    AlarmLinkPolicy out;
    QCOMPARE(link.FindPolicy(20, 7, out), 0);
    QCOMPARE(int(out.window), 8);
    QCOMPARE(int(out.Prepoint), 12);
    QCOMPARE(out.stayTime, 43200);
    QCOMPARE(out.Decoder, 50);
    QCOMPARE(int(out.DecoderChanner), 2);
}

void tst_AlarmLinkRecords::typeLinkCloneSharesNothing()
{
    AlarmTypeLink link(2);
    link.Emap = 1;
    link.Capture = 1;
    link.Sound = 1;
    link.AlarmRecord = 1;
    link.TimeBefore = 5;
    link.TimeAfter = 120;
    link.AddPolicy(Policy(1, 0));
    link.AddPolicy(Policy(2, 0));
    // Clone returns an object the caller owns, hence the unique_ptr.
    std::unique_ptr<AlarmTypeLink> clone(link.Clone());
    QCOMPARE(clone->GetType(), 2);
    QCOMPARE(int(clone->TimeAfter), 120);
    QCOMPARE(int(clone->Sound), 1);
    QCOMPARE(PolicyDevices(*clone), (QList<int>{1, 2}));
    clone->AddPolicy(Policy(3, 0));
    clone->DeletePolicy(1, 0);
    QCOMPARE(PolicyDevices(link), (QList<int>{1, 2}));
    QCOMPARE(link.CopyFrom(nullptr), -1);
    // Copying a link onto itself must change nothing; a copy that cleared its own list first would
    // lose both policies.
    QCOMPARE(link.CopyFrom(&link), 0);
    QCOMPARE(PolicyDevices(link), (QList<int>{1, 2}));

    // A copy taken by the alarm path outlives the store's own type link.
    std::shared_ptr<AlarmTypeLink> job(link.Clone());
    {
        AlarmTypeLink gone(0);
        // CopyFrom takes over the type too, so the link made with type 0 becomes type 2. When it
        // is destroyed at the end of the block, the policies of job must remain.
        QCOMPARE(gone.CopyFrom(job.get()), 0);
        QCOMPARE(gone.GetType(), 2);
    }
    QCOMPARE(PolicyDevices(*job), (QList<int>{1, 2}));
}

// The channel is kept as a signed 16-bit number, so 65535 reads back as -1. SetKey replaces all
// three parts of the key, and a device of -1 is kept as given.
void tst_AlarmLinkRecords::sourceKeyWidths()
{
    AlarmLinkSource source(12, 65535, 1);
    QCOMPARE(source.GetDevID(), 12);
    QCOMPARE(source.GetChannel(), -1);
    QCOMPARE(source.GetChannelType(), 1);
    source.SetKey(-1, 3, 0);
    QCOMPARE(source.GetDevID(), -1);
    QCOMPARE(source.GetChannel(), 3);
    QCOMPARE(source.GetChannelType(), 0);
}

void tst_AlarmLinkRecords::addActionReplacesAndFrees()
{
    // Under AddressSanitizer a type link dropped without being freed shows
    // as a leak.
    AlarmLinkSource source(1, 0, 0);
    QVERIFY(!source.HasAction(1));
    AlarmTypeLink *first = source.AddAction(1);
    first->AddPolicy(Policy(1, 0));
    // Adding the same alarm type again replaces the type link, so the pointer in first must not be
    // used from here on. The empty policy list shows that the old one was not handed back.
    AlarmTypeLink *second = source.AddAction(1);
    QVERIFY(second->IsPolicyListEmpty());
    QCOMPARE(source.GetAction(1), second);
    QVERIFY(source.HasAction(1));
    QVERIFY(!source.GetAction(3));
    source.AddAction(3);
    QCOMPARE(source.DeleteAction(3), 0);
    QCOMPARE(source.DeleteAction(3), -1);
    source.ClearActions();
    QVERIFY(!source.GetAction(1));
}

// CopyFrom takes the device, the channel and the type links of the other source but leaves the
// channel type: the video source ends as 7, 2 with its own 0, not the input's 1.
void tst_AlarmLinkRecords::sourceCopyKeepsTargetChannelType()
{
    AlarmLinkSource input(7, 2, 1);
    input.AddAction(0)->AddPolicy(Policy(3, 1));
    AlarmLinkSource video(1, 0, 0);
    video.AddAction(1);
    QCOMPARE(video.CopyFrom(nullptr), -1);
    // A refused null copy must not have cleared the existing type links.
    QVERIFY(video.GetAction(1));
    QCOMPARE(video.CopyFrom(&input), 0);
    QCOMPARE(video.GetDevID(), 7);
    QCOMPARE(video.GetChannel(), 2);
    QCOMPARE(video.GetChannelType(), 0);
    // The copy replaces the set and does not merge: type 1, held only by the target, is gone.
    QVERIFY(!video.GetAction(1));
    QVERIFY(video.GetAction(0));
    // Different addresses show that the type link itself was copied; a shared one would be freed
    // by both sources.
    QVERIFY(video.GetAction(0) != input.GetAction(0));
    QVERIFY(video.GetAction(0)->HasPolicy(3, 1));
    QCOMPARE(video.CopyFrom(&video), 0);
    QVERIFY(video.GetAction(0)->HasPolicy(3, 1));
}

void tst_AlarmLinkRecords::sourceCloneSharesNothing()
{
    AlarmLinkSource source(4, 1, 0);
    source.AddAction(1)->AddPolicy(Policy(4, 1));
    source.AddAction(3);
    std::unique_ptr<AlarmLinkSource> clone(source.Clone());
    QCOMPARE(clone->GetChannelType(), 0);
    QVERIFY(clone->GetAction(3));
    clone->GetAction(1)->AddPolicy(Policy(5, 1));
    clone->DeleteAction(3);
    // A policy added to the clone and a type link deleted from it must not show in the source.
    QCOMPARE(PolicyDevices(*source.GetAction(1)), QList<int>{4});
    QVERIFY(source.GetAction(3));
}

void tst_AlarmLinkRecords::cloneTravelsInAnAlarmLinkJob()
{
    // The alarm path clones the type link of an alarm and hands the copy to
    // the alarm video side through the context's job table; whoever drops
    // the last reference frees it (AddressSanitizer checks the frees).
    AlarmLinkSource source(3, 1, 0);
    AlarmTypeLink *motion = source.AddAction(1);
    motion->Capture = 1;
    motion->AddPolicy(Policy(3, 1, 2));
    QVERIFY(!motion->IsPolicyListEmpty());

    CAppContext *ctx = CAppContext::GetInstance();
    AlarmLinkJob job;
    job.deviceId = 3;
    job.channel = 1;
    job.alarmType = 1;
    job.link.reset(motion->Clone());
    const int id = ctx->PutAlarmLinkJob(&job);
    QVERIFY(id > 0);
    // Drops this side's reference, so from here the waiting job alone keeps the copy alive.
    job = AlarmLinkJob();
    source.ClearActions(); // the live rules change while the job waits

    AlarmLinkJob taken;
    // The copy comes back by its id with its policy and flags intact, although the source it was
    // cloned from was cleared in the meantime.
    QCOMPARE(ctx->TakeAlarmLinkJob(quint32(id), &taken), 0);
    QVERIFY(taken.link);
    QCOMPARE(int(taken.link->Capture), 1);
    AlarmLinkPolicy p;
    QCOMPARE(taken.link->GetFirstPolicy(p), 0);
    QCOMPARE(int(p.window), 2);
    taken = AlarmLinkJob();

    // This job is never taken, so clearing the table has to free its type link.
    AlarmLinkJob left;
    left.link.reset(new AlarmTypeLink(0));
    ctx->PutAlarmLinkJob(&left);
    left = AlarmLinkJob();
    ctx->ClearAlarmLinkJobs();
    CAppContext::ReleaseInstance();
}

QTEST_GUILESS_MAIN(tst_AlarmLinkRecords)
#include "tst_alarmlinkrecords.moc"
