// The channel page of the tools panel over the application context's live pane records: which pane it works
// for, what its switches show, and the button and volume messages it sends for that pane.
#include "core/appcontext.h"
#include "data/playwndinfo.h"
#include "live/channelcontralwidget.h"
#include "widgets/picturebutton.h"

#include <QLabel>
#include <QSignalSpy>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include <mutex>

// Drives the page by writing pane records with SetPane and then calling OnActiveWndChanged, the
// call through which the page takes up a pane. What follows is checked on the child widgets, found
// by object name, and on the signals caught by QSignalSpy. The records live in the application
// context, which all tests share, so init clears them before each row and cleanupTestCase releases
// the context at the end.
class TestChannelContralWidget : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanupTestCase();

    void form();
    void followsTheActivePane_data();
    void followsTheActivePane();
    void buttonsSendForThePane_data();
    void buttonsSendForThePane();
    void volume();

private:
    // Pane record i as the live page leaves it.
    static void SetPane(int pane, int state, bool recording, bool soundOn)
    {
        CAppContext *ctx = CAppContext::GetInstance();
        // Held over all three writes, so that another holder of the pane mutex does not see a
        // half-changed record.
        std::lock_guard<std::recursive_mutex> lock(*ctx->PaneMutex());
        CPlayWndInfo *p = ctx->GetLivePane(pane);
        p->state = state;
        p->recording = recording;
        p->soundOn = soundOn;
    }
    template <typename T> static T *Child(CChannelContralWidget &w, const char *name)
    {
        // findChild gives null for a wrong name and also for a wrong type. Callers use the result
        // unchecked, so the run is aborted here with the name instead of crashing later.
        T *child = w.findChild<T *>(QLatin1String(name));
        if (!child)
            qFatal("no %s", name);
        return child;
    }
};

// Runs before each data row too. Panes 0 to 3 are the ones the tests write, so flags left by one
// row do not reach the next.
void TestChannelContralWidget::init()
{
    for (int pane = 0; pane < 4; ++pane)
        SetPane(pane, 0, false, false);
}

void TestChannelContralWidget::cleanupTestCase()
{
    CAppContext::ReleaseInstance();
}

void TestChannelContralWidget::form()
{
    CChannelContralWidget w;
    QCOMPARE(w.objectName(), QStringLiteral("CChannelContralWidget"));
    QCOMPARE(w.minimumHeight(), 110);
    // -1 stands for no pane, the state before the first OnActiveWndChanged.
    QCOMPARE(w.Pane(), -1);
    for (const char *name : {"m_btnRecord", "m_btnListenning"}) {
        CPictureButton *b = Child<CPictureButton>(w, name);
        QVERIFY(b->isCheckable());
        QVERIFY(!b->isEnabled());
        QCOMPARE(b->maximumSize(), QSize(31, 17));
    }
    QVERIFY(Child<QToolButton>(w, "m_btnStop")->isCheckable());
    QVERIFY(!Child<QToolButton>(w, "m_btnScreenshot")->isEnabled());
    QSlider *volume = Child<QSlider>(w, "m_SlidermVolume");
    QCOMPARE(volume->orientation(), Qt::Horizontal);
    QCOMPARE(volume->minimum(), 1);
    QCOMPARE(volume->maximum(), 10);
    QVERIFY(!volume->isEnabled());
    // Compared with the slider's own value, so the starting volume is free to change as long as
    // the label agrees with it.
    QCOMPARE(Child<QLabel>(w, "m_lbVolumeValue")->text(), QString::number(volume->value()));
}

void TestChannelContralWidget::followsTheActivePane_data()
{
    QTest::addColumn<int>("pane");
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("recording");
    QTest::addColumn<bool>("soundOn");
    // The last three columns are the expected outcome; the rows enable the page for state 1 alone.
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("recordShown");
    QTest::addColumn<bool>("listenShown");
    QTest::newRow("live, recording and listening") << 2 << 1 << true << true << true << true << true;
    QTest::newRow("live and quiet") << 1 << 1 << false << false << true << false << false;
    QTest::newRow("listening only") << 3 << 1 << false << true << true << false << true;
    // Recording and sound flags are still set here, but with state 0 the switches must not show
    // them.
    QTest::newRow("flags left without video") << 2 << 0 << true << true << false << false << false;
    QTest::newRow("a played-back recording") << 0 << 2 << true << true << false << false << false;
    QTest::newRow("no such pane") << 64 << 1 << true << true << false << false << false;
}

void TestChannelContralWidget::followsTheActivePane()
{
    QFETCH(int, pane);
    QFETCH(int, state);
    QFETCH(bool, recording);
    QFETCH(bool, soundOn);
    QFETCH(bool, enabled);
    QFETCH(bool, recordShown);
    QFETCH(bool, listenShown);
    CChannelContralWidget w;
    // Coming from a live, recording, listening pane: nothing of it may stay.
    SetPane(1, 1, true, true);
    w.OnActiveWndChanged(1);
    QCOMPARE(w.Pane(), 1);
    // Pane 64 is past the records used here and SetPane writes through the pointer it gets, so
    // that row tests the number alone.
    if (pane < 4)
        SetPane(pane, state, recording, soundOn);

    w.OnActiveWndChanged(pane);
    // Falls back to -1 and does not stay on pane 1 when the new pane cannot be worked with.
    QCOMPARE(w.Pane(), enabled ? pane : -1);
    CPictureButton *record = Child<CPictureButton>(w, "m_btnRecord");
    CPictureButton *listen = Child<CPictureButton>(w, "m_btnListenning");
    QCOMPARE(record->isEnabled(), enabled);
    QCOMPARE(listen->isEnabled(), enabled);
    QCOMPARE(Child<QToolButton>(w, "m_btnScreenshot")->isEnabled(), enabled);
    QCOMPARE(Child<QToolButton>(w, "m_btnStop")->isEnabled(), enabled);
    QCOMPARE(record->isChecked(), recordShown);
    QCOMPARE(listen->isChecked(), listenShown);
    // The slider follows listening, not just live video: in "live and quiet" the buttons are
    // enabled and the slider is not.
    QCOMPARE(Child<QSlider>(w, "m_SlidermVolume")->isEnabled(), listenShown);
}

void TestChannelContralWidget::buttonsSendForThePane_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("message");
    // Cast to int because the value's type must match the column's declared type.
    QTest::newRow("record") << "m_btnRecord" << int(BTN_RECORD);
    QTest::newRow("snapshot") << "m_btnScreenshot" << int(BTN_CAPTURE);
    QTest::newRow("listen") << "m_btnListenning" << int(BTN_AUDIO);
    QTest::newRow("stop") << "m_btnStop" << int(BTN_STOP);
}

void TestChannelContralWidget::buttonsSendForThePane()
{
    QFETCH(QString, button);
    QFETCH(int, message);
    CChannelContralWidget w;
    QSignalSpy sent(&w, &CChannelContralWidget::sig_panegridmessage);
    QToolButton *b = w.findChild<QToolButton *>(button);
    QVERIFY(b);

    // Without live video the page works for no pane and sends nothing.
    w.OnActiveWndChanged(2);
    // click() does nothing on a disabled button, so the slots are also invoked by name to show
    // that they hold back by themselves.
    b->click();
    QMetaObject::invokeMethod(&w, "slot_onRecordClick");
    QMetaObject::invokeMethod(&w, "slot_onAudioClick");
    QMetaObject::invokeMethod(&w, "slot_onStopClick");
    QMetaObject::invokeMethod(&w, "slot_onCaptureClick");
    QCOMPARE(sent.size(), 0);

    // The page is told of the pane again after the record turns live; the same click must then
    // send exactly one message.
    SetPane(2, 1, false, false);
    w.OnActiveWndChanged(2);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0][0].toInt(), 2);
    QCOMPARE(int(sent[0][1].value<Btn_type_EX>()), message);
}

void TestChannelContralWidget::volume()
{
    CChannelContralWidget w;
    QSignalSpy voice(&w, &CChannelContralWidget::sig_setVoice);
    QSlider *slider = Child<QSlider>(w, "m_SlidermVolume");
    QLabel *value = Child<QLabel>(w, "m_lbVolumeValue");

    SetPane(3, 1, false, true);
    w.OnActiveWndChanged(3);
    QVERIFY(slider->isEnabled());
    slider->setValue(7);
    QCOMPARE(voice.size(), 1);
    QCOMPARE(voice[0][0].toInt(), 3);
    QCOMPARE(voice[0][1].toInt(), 7);
    QCOMPARE(value->text(), QStringLiteral("7"));

    // A reported position is shown, not sent back.
    w.slot_SetPose(4);
    QCOMPARE(slider->value(), 4);
    QCOMPARE(value->text(), QStringLiteral("4"));
    // Still the one message from the move to 7; sending the reported position back would make it
    // two.
    QCOMPARE(voice.size(), 1);

    // Listening switched off from the page takes the volume with it.
    Child<QToolButton>(w, "m_btnListenning")->click();
    QVERIFY(!slider->isEnabled());

    // Without live video a moved slider sends nothing.
    SetPane(3, 0, false, false);
    w.OnActiveWndChanged(3);
    // 9 differs from the 4 shown, so the slider really moves and the missing message is due to the
    // pane.
    slider->setValue(9);
    QCOMPARE(voice.size(), 1);
}

QTEST_MAIN(TestChannelContralWidget)
#include "tst_channelcontralwidget.moc"
