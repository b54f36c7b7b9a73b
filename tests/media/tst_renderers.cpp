#include "ddrawmonitors.h"
#include "ddrawrander.h"
#include "displaytarget.h"
#include "qimagerender.h"
#include "renderstats.h"
#include "wndinfo.h"
#include "../statewait.h"

#include <qmylabel.h>

#include <QApplication>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

// A picture of one colour, or of four quadrants of the given colours.
QByteArray Picture(int w, int h, const QVector<QVector<int>> &quadrants)
{
    QByteArray p(w * h * 3 / 2, 0);
    auto *y = reinterpret_cast<uchar *>(p.data());
    uchar *cb = y + w * h;
    uchar *cr = cb + w * h / 4;
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x) {
            const QVector<int> &c = quadrants[quadrants.size() == 1 ? 0 : (x * 2 / w) + 2 * (row * 2 / h)];
            y[row * w + x] = uchar(c[0]);
            if (!(x & 1) && !(row & 1)) {
                cb[(row / 2) * (w / 2) + x / 2] = uchar(c[1]);
                cr[(row / 2) * (w / 2) + x / 2] = uchar(c[2]);
            }
        }
    return p;
}

const QVector<int> kRed = {81, 90, 240};
const QVector<int> kGreen = {145, 54, 34};
const QVector<int> kBlue = {41, 240, 110};
const QVector<int> kWhite = {235, 128, 128};

bool Near(QRgb c, int r, int g, int b, int tolerance = 14)
{
    return qAbs(qRed(c) - r) <= tolerance && qAbs(qGreen(c) - g) <= tolerance && qAbs(qBlue(c) - b) <= tolerance;
}

QString Describe(QRgb c)
{
    return QStringLiteral("%1,%2,%3").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// Pictures reach their panes at the present ticker's next tick.
void Settle()
{
    QTest::qWait(2 * CPresentTicker::kIntervalMs);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

// A display window on a shown label, playing with the renderer the stand-in device allows.
struct Pane {
    explicit Pane(QSize size = QSize(160, 120)) : target(new DisplayTarget(&label)), window(target, nullptr)
    {
        target->AddRef();
        label.resize(size);
        label.show();
        window.Play();
        Settle();
    }
    ~Pane() { target->Release(); }
    void Draw(const QByteArray &picture, int w, int h)
    {
        window.SetVideoSize(w, h);
        window.InputFrame(reinterpret_cast<const uchar *>(picture.constData()), picture.size());
        Settle();
    }
    QRgb At(int x, int y) { return label.grab().toImage().pixel(x, y); }

    QMyLabel label;
    DisplayTarget *target;
    CWndInfo window;
};

// Two monitors, each of the given rectangles, on a faked system; windows are placed by the rectangle given.
class CFakeDisplays : public CDisplaySystem
{
public:
    QList<QRect> monitors;
    QList<int> withGuid;  // which monitors enumerate with a GUID (the rest only as the primary driver entry)
    QRect window;
    int enumerateError = 0;

    int EnumerateDevices(const DeviceVisitor &visit) override
    {
        if (enumerateError)
            return enumerateError;
        visit(nullptr, Handle(0));
        for (int i : withGuid) {
            DDrawGuid g{};
            g[0] = uchar(i + 1);
            visit(&g, Handle(i));
        }
        return 0;
    }
    void *MonitorFromWindow(QWidget *) override { return Handle(Index(window.center())); }
    void *MonitorFromPoint(QPoint p) override
    {
        const int i = Index(p);
        return i < 0 ? nullptr : Handle(i);
    }
    QRect WindowRect(QWidget *) override { return window; }
    QSize PrimaryScreenSize() override { return monitors[0].size(); }

    int Index(QPoint p) const
    {
        for (int i = 0; i < monitors.size(); ++i)
            if (monitors[i].contains(p))
                return i;
        return -1;
    }
    static void *Handle(int i) { return i < 0 ? nullptr : reinterpret_cast<void *>(quintptr(0x100 + i)); }
};

}  // namespace

class TestRenderers : public QObject {
    Q_OBJECT

private slots:
    void init() { DDrawRander::SetStandInCaps(DDrawStandInCaps()); }
    void cleanupTestCase() { CDDrawMonitors::SetDisplaySystem(nullptr); }
    void conversionValues_data();
    void conversionValues();
    void imageRendererColours_data();
    void imageRendererColours();
    void imageBufferLifetime();
    void imageBufferOnSizeChange();
    void defaultPathColours_data();
    void defaultPathColours();
    void zoomUpperLeftQuarter_data();
    void zoomUpperLeftQuarter();
    void selectionOutlineIsGreen();
    void directDrawRefusals_data();
    void directDrawRefusals();
    void hiddenPaneConvertsNothing();
    void paintObserverLearnsEachPaintedPictureOnce();
    void presentTickerBatchesOnTheGuiThread();
    void grownPaneShowsItsBackgroundBesideTheLastPicture();
    void paneGivenAnotherStreamShowsTheNewOne_data();
    void paneGivenAnotherStreamShowsTheNewOne();
    void pausedWindowRedraws();
    void monitorLookup_data();
    void monitorLookup();
};

void TestRenderers::conversionValues_data()
{
    QTest::addColumn<QVector<int>>("ycbcr");
    QTest::addColumn<bool>("vectorPath");
    QTest::addColumn<QVector<int>>("rgb");
    QTest::newRow("white, table") << QVector<int>{235, 128, 128} << false << QVector<int>{254, 254, 254};
    QTest::newRow("white, 16 pixels") << QVector<int>{235, 128, 128} << true << QVector<int>{253, 253, 253};
    QTest::newRow("black, table") << QVector<int>{16, 128, 128} << false << QVector<int>{0, 0, 0};
    QTest::newRow("black, 16 pixels") << QVector<int>{16, 128, 128} << true << QVector<int>{0, 0, 0};
    QTest::newRow("red, table") << QVector<int>{81, 90, 240} << false << QVector<int>{254, 0, 0};
    QTest::newRow("red, 16 pixels") << QVector<int>{81, 90, 240} << true << QVector<int>{253, 0, 0};
    QTest::newRow("blue, table") << QVector<int>{41, 240, 110} << false << QVector<int>{0, 0, 255};
    QTest::newRow("first chroma plane is Cb") << QVector<int>{81, 240, 90} << false << QVector<int>{15, 62, 255};
}

// Each pixel is written red, green, blue, the first chroma plane taken as Cb: table rows (the first two and the
// last two) and the 16-pixel groups of the others, whose last pixels that do not fill a group use the tables.
void TestRenderers::conversionValues()
{
    QFETCH(QVector<int>, ycbcr);
    QFETCH(bool, vectorPath);
    QFETCH(QVector<int>, rgb);
    const int w = 36, h = 8;
    const QByteArray p = Picture(w, h, {ycbcr});
    const auto *y = reinterpret_cast<const uchar *>(p.constData());
    const int stride = QImageRender::Stride(w);
    QCOMPARE(stride, 108);
    std::vector<uchar> out(QImageRender::BufferSize(w, h), 0x55);
    QImageRender::Convert(y, y + w * h, y + w * h * 5 / 4, w, h, out.data(), stride);
    const int row = vectorPath ? 4 : 0;
    const int x = vectorPath ? 5 : 2;
    const uchar *px = out.data() + row * stride + 3 * x;
    QCOMPARE(QVector<int>({px[0], px[1], px[2]}), rgb);
    if (!vectorPath) {
        const uchar *tail = out.data() + 4 * stride + 3 * 33;  // past the last whole group of 16
        QCOMPARE(QVector<int>({tail[0], tail[1], tail[2]}), rgb);
    }
}

void TestRenderers::imageRendererColours_data()
{
    QTest::addColumn<QVector<int>>("colour");
    QTest::addColumn<QColor>("expected");
    QTest::addColumn<int>("width");
    QTest::newRow("red") << kRed << QColor(255, 0, 0) << 64;
    QTest::newRow("green") << kGreen << QColor(0, 255, 0) << 64;
    QTest::newRow("blue") << kBlue << QColor(0, 0, 255) << 64;
    QTest::newRow("width not a multiple of 4") << kBlue << QColor(0, 0, 255) << 38;
}

// The fallback renderer's buffer, as the label reads it: the right colours, and rows that line up whatever the
// width.
void TestRenderers::imageRendererColours()
{
    QFETCH(QVector<int>, colour);
    QFETCH(QColor, expected);
    QFETCH(int, width);
    DDrawStandInCaps caps;
    caps.canCreate = false;
    DDrawRander::SetStandInCaps(caps);
    Pane pane;
    QCOMPARE(pane.window.GetRendererKind(), int(CWndInfo::Image));
    const int h = 30;
    // The lower half white: a skewed row read shows up as the wrong colour.
    const QByteArray p = Picture(width, h, {colour, colour, kWhite, kWhite});
    pane.Draw(p, width, h);
    const QImage *frame = pane.label.FrameImage();
    QVERIFY(frame);
    QCOMPARE(frame->size(), QSize(width, h));
    for (int row : {0, h / 2 - 2})
        for (int x : {0, width / 2, width - 1})
            QVERIFY2(Near(frame->pixel(x, row), expected.red(), expected.green(), expected.blue()),
                     qPrintable(QStringLiteral("%1,%2: %3").arg(x).arg(row).arg(Describe(frame->pixel(x, row)))));
    QVERIFY(Near(frame->pixel(width - 1, h - 1), 255, 255, 255));
    QVERIFY(Near(pane.At(80, 20), expected.red(), expected.green(), expected.blue()));
}

// A picture is never converted into the buffer the label holds, and a released buffer stays valid until the label
// has let it go.
void TestRenderers::imageBufferLifetime()
{
    DDrawStandInCaps caps;
    caps.canCreate = false;
    DDrawRander::SetStandInCaps(caps);
    Pane pane;
    pane.Draw(Picture(64, 32, {kRed}), 64, 32);
    const QImage *frame = pane.label.FrameImage();
    QVERIFY(frame && Near(frame->pixel(10, 10), 255, 0, 0));
    const uchar *shown = frame->constBits();
    // From a drawing thread, with the GUI thread not yet told: the label's buffer keeps its picture.
    const QByteArray green = Picture(64, 32, {kGreen});
    std::thread([&] {
        pane.window.InputFrame(reinterpret_cast<const uchar *>(green.constData()), green.size());
    }).join();
    QCOMPARE(pane.label.FrameImage()->constBits(), shown);
    QVERIFY(Near(pane.label.FrameImage()->pixel(10, 10), 255, 0, 0));
    Settle();
    QVERIFY(Near(pane.label.FrameImage()->pixel(10, 10), 0, 255, 0));
    // Released on the drawing thread (as a size change does): the label may still paint the old buffer.
    auto *renderer = static_cast<QImageRender *>(pane.window.Renderer());
    std::thread([&] { renderer->Release(); }).join();
    QVERIFY(pane.label.FrameImage());
    QVERIFY(Near(pane.At(80, 60), 0, 255, 0));  // under ASan a freed buffer would be a use after free here
    Settle();
    QVERIFY(!pane.label.FrameImage());
}

// 352 x 288 gives a 304,128-byte buffer; a change to 704 x 576 drops it (null) before the 1,216,512-byte one comes.
void TestRenderers::imageBufferOnSizeChange()
{
    QMyLabel label;
    QImageRender renderer;
    QSignalSpy spy(&renderer, SIGNAL(sig_DataBufferChange(ulong, int, int)));
    QCOMPARE(renderer.Init(0, &label, 352, 288, true), 0);
    Settle();
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy[0][1].toInt(), 352);
    QCOMPARE(QImageRender::BufferSize(352, 288), size_t(304128));
    QVERIFY(label.FrameImage());
    QCOMPARE(label.FrameImage()->pixel(5, 5), qRgb(255, 255, 255));  // white until the first picture
    const QByteArray big = Picture(704, 576, {kBlue});
    const auto *y = reinterpret_cast<const uchar *>(big.constData());
    std::thread([&] { renderer.Draw(y, y + 704 * 576, y + 704 * 576 * 5 / 4, 704, 576, nullptr); }).join();
    Settle();
    QCOMPARE(spy.size(), 3);
    QCOMPARE(spy[1][0].value<ulong>(), 0ul);
    QCOMPARE(spy[2][1].toInt(), 704);
    QCOMPARE(spy[2][2].toInt(), 576);
    QCOMPARE(QImageRender::BufferSize(704, 576), size_t(1216512));
    QVERIFY(Near(label.FrameImage()->pixel(5, 5), 0, 0, 255));
}

void TestRenderers::defaultPathColours_data()
{
    imageRendererColours_data();
}

void TestRenderers::defaultPathColours()
{
    QFETCH(QVector<int>, colour);
    QFETCH(QColor, expected);
    QFETCH(int, width);
    Pane pane(QSize(150, 90));
    QCOMPARE(pane.window.GetRendererKind(), int(CWndInfo::DirectDraw));
    pane.Draw(Picture(width, 30, {colour}), width, 30);
    const QImage shot = pane.label.grab().toImage();
    for (QPoint p : {QPoint(0, 0), QPoint(75, 45), QPoint(149, 89)})
        QVERIFY2(Near(shot.pixel(p), expected.red(), expected.green(), expected.blue()),
                 qPrintable(Describe(shot.pixel(p))));
    int dw = 0, dh = 0;
    pane.window.Renderer()->GetDisplaySize(dw, dh);
    QCOMPARE(QSize(dw, dh), QSize(150, 90));
}

void TestRenderers::zoomUpperLeftQuarter_data()
{
    QTest::addColumn<bool>("directDraw");
    QTest::newRow("default path") << true;
    QTest::newRow("image path ignores it") << false;
}

void TestRenderers::zoomUpperLeftQuarter()
{
    QFETCH(bool, directDraw);
    DDrawStandInCaps caps;
    caps.canCreate = directDraw;
    DDrawRander::SetStandInCaps(caps);
    Pane pane(QSize(160, 120));
    const QByteArray p = Picture(64, 48, {kRed, kGreen, kBlue, kWhite});
    pane.Draw(p, 64, 48);
    pane.window.SetZoomSource(0, 0, 80, 60);  // widget pixels: the upper-left quarter of the pane
    int zoom[4];
    pane.window.ZoomRect(zoom);
    if (directDraw)
        QCOMPARE(QVector<int>(zoom, zoom + 4), QVector<int>({0, 0, 32, 24}));
    pane.Draw(p, 64, 48);
    const QImage shot = pane.label.grab().toImage();
    QVERIFY(Near(shot.pixel(10, 10), 255, 0, 0));
    QCOMPARE(Near(shot.pixel(150, 110), 255, 0, 0), directDraw);
    QCOMPARE(Near(shot.pixel(150, 110), 255, 255, 255), !directDraw);
    pane.window.ClearZoom();
    pane.Draw(p, 64, 48);
    QVERIFY(Near(pane.At(150, 110), 255, 255, 255));
}

void TestRenderers::selectionOutlineIsGreen()
{
    Pane pane(QSize(160, 120));
    pane.window.SetSelectRect(true, 20, 10, 100, 70);
    pane.Draw(Picture(32, 24, {kBlue}), 32, 24);
    const QImage shot = pane.label.grab().toImage();
    for (QPoint p : {QPoint(20, 40), QPoint(60, 70), QPoint(100, 40), QPoint(60, 10)})
        QCOMPARE(shot.pixel(p), qRgb(0, 255, 0));
    QVERIFY(Near(shot.pixel(60, 40), 0, 0, 255));
    pane.window.SetSelectRect(false, 20, 10, 100, 70);
    pane.Draw(Picture(32, 24, {kBlue}), 32, 24);
    QVERIFY(Near(pane.At(20, 40), 0, 0, 255));
}

void TestRenderers::directDrawRefusals_data()
{
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("format");
    QTest::newRow("accepted") << "" << 0 << int(DDrawStandInCaps::UYVY);
    QTest::newRow("YUY2 but not UYVY") << "noUYVY" << 0 << int(DDrawStandInCaps::YUY2);
    QTest::newRow("YV12 only") << "YV12" << 0 << int(DDrawStandInCaps::YV12);
    QTest::newRow("no device") << "create" << -1 << 0;
    QTest::newRow("cooperative level") << "cooperate" << -2 << 0;
    QTest::newRow("no primary surface") << "primary" << -3 << 0;
    QTest::newRow("capabilities unreadable") << "caps" << -6 << 0;
    QTest::newRow("no vertical stretch") << "stretchY" << -5 << 0;
    QTest::newRow("no surface format") << "formats" << -4 << 0;
    QTest::newRow("no RGB surface") << "rgb" << -4 << int(DDrawStandInCaps::UYVY);
}

// Each refusal gives its result, and any of them makes the window fall back to the image renderer for good.
void TestRenderers::directDrawRefusals()
{
    QFETCH(QString, refusal);
    QFETCH(int, result);
    QFETCH(int, format);
    DDrawStandInCaps caps;
    caps.canCreate = refusal != "create";
    caps.cooperates = refusal != "cooperate";
    caps.hasPrimary = refusal != "primary";
    caps.capsReadable = refusal != "caps";
    caps.stretchY = refusal != "stretchY";
    caps.rgbSurface = refusal != "rgb";
    if (refusal == "noUYVY")
        caps.formats = DDrawStandInCaps::YUY2 | DDrawStandInCaps::YV12;
    if (refusal == "YV12")
        caps.formats = DDrawStandInCaps::YV12;
    if (refusal == "formats")
        caps.formats = 0;
    DDrawRander::SetStandInCaps(caps);
    QMyLabel label;
    label.resize(100, 80);
    label.show();
    DDrawRander renderer;
    QCOMPARE(renderer.Init(0, &label, 352, 288, true), result);
    QCOMPARE(renderer.SurfaceFormat(), format);
    Pane pane;
    QCOMPARE(pane.window.GetRendererKind(), int(result == 0 ? CWndInfo::DirectDraw : CWndInfo::Image));
}

namespace {
std::vector<std::pair<QWidget *, uint64_t>> g_painted;
void RecordPaint(QWidget *pane, uint64_t picture)
{
    g_painted.emplace_back(pane, picture);
}
}  // namespace

// The observer hears the number a picture was drawn under when its pane first paints it: not again on a repaint,
// and not for a picture replaced before it was painted.
void TestRenderers::paintObserverLearnsEachPaintedPictureOnce()
{
    Pane pane;
    g_painted.clear();
    SetPaintObserver(&RecordPaint);
    struct Unset {
        ~Unset() { SetPaintObserver(nullptr); }
    } unset;
    const QByteArray p = Picture(32, 24, {kRed});
    {
        const PictureNumberScope number(5);
        pane.Draw(p, 32, 24);
    }
    QCOMPARE(g_painted.size(), size_t(1));
    QCOMPARE(g_painted[0].first, static_cast<QWidget *>(&pane.label));
    QCOMPARE(g_painted[0].second, uint64_t(5));
    pane.label.repaint();
    Settle();
    QCOMPARE(g_painted.size(), size_t(1));
    for (const uint64_t n : {6, 7}) {
        const PictureNumberScope number(n);
        pane.window.InputFrame(reinterpret_cast<const uchar *>(p.constData()), p.size());
    }
    Settle();
    QCOMPARE(g_painted.size(), size_t(2));
    QCOMPARE(g_painted[1].second, uint64_t(7));
    QCOMPARE(CurrentPictureNumber(), uint64_t(0));
}

namespace {
struct CountingClient : CPresentTicker::Client {
    std::atomic<int> presented{0};
    std::atomic<bool> onGuiThread{true};
    void PresentNow() override
    {
        if (QThread::currentThread() != qApp->thread())
            onGuiThread = false;
        ++presented;
    }
};
}  // namespace

// Requests from drawing threads are presented on the GUI thread, the first after a pause at once and the rest in
// the ticker's batches; a forgotten client (a renderer being destroyed) is never presented; the timer stops when no
// pictures come and starts again with the next.
void TestRenderers::presentTickerBatchesOnTheGuiThread()
{
    CPresentTicker &ticker = CPresentTicker::Instance();
    WAIT_VERIFY(!ticker.Ticking());

    CountingClient first;
    std::thread([&] { ticker.Request(&first); }).join();
    QVERIFY(ticker.Ticking());
    QCoreApplication::processEvents();  // the wake: presented without waiting for a tick
    QCOMPARE(first.presented.load(), 1);

    CountingClient clients[8];
    CountingClient forgotten;
    std::thread([&] {
        for (CountingClient &c : clients)
            ticker.Request(&c);
        ticker.Request(&forgotten);
    }).join();
    ticker.Forget(&forgotten);
    QCoreApplication::processEvents();  // no event was posted: the timer presents them
    WAIT_VERIFY(std::all_of(std::begin(clients), std::end(clients),
                            [](const CountingClient &c) { return c.presented == 1; }));
    for (const CountingClient &c : clients)
        QVERIFY(c.onGuiThread);
    QVERIFY(first.onGuiThread);
    QTest::qWait(3 * CPresentTicker::kIntervalMs);
    QCOMPARE(forgotten.presented.load(), 0);

    WAIT_VERIFY(!ticker.Ticking());
    std::thread([&] { ticker.Request(&first); }).join();
    QCoreApplication::processEvents();
    QCOMPARE(first.presented.load(), 2);

    // A renderer ended on another thread while its picture is presenting: Forget returns after the present. The
    // present holds until the ending thread is about to call Forget, so the two overlap however the threads run.
    struct SlowClient : CPresentTicker::Client {
        std::atomic<bool> inPresent{false};
        std::atomic<bool> forgetting{false};
        void PresentNow() override
        {
            inPresent = true;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!forgetting && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            std::this_thread::sleep_for(std::chrono::milliseconds(60));  // Forget is on its way in meanwhile
            inPresent = false;
        }
    } slow;
    std::atomic<bool> sawPresent{false};
    std::atomic<bool> forgottenDuringPresent{false};
    std::atomic<bool> done{false};
    std::thread ender([&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!slow.inPresent && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        sawPresent = slow.inPresent.load();
        slow.forgetting = true;
        ticker.Forget(&slow);
        forgottenDuringPresent = slow.inPresent.load();
        done = true;
    });
    // Joined on every way out, a failed check included.
    struct Joiner {
        std::thread &thread;
        ~Joiner() { thread.join(); }
    } joiner{ender};
    ticker.Request(&slow);
    WAIT_VERIFY(done);
    QVERIFY2(sawPresent, "the present never began");
    QVERIFY(!forgottenDuringPresent);
    WAIT_VERIFY(!ticker.Ticking());
}

// A picture that covers its pane is painted without the pane's background under it; once the pane grows, the part
// the last picture does not reach shows the background again until a picture of the new size comes.
void TestRenderers::grownPaneShowsItsBackgroundBesideTheLastPicture()
{
    Pane pane(QSize(150, 90));
    QPalette palette = pane.label.palette();
    palette.setBrush(pane.label.backgroundRole(), QBrush(QColor(10, 200, 30)));
    pane.label.setPalette(palette);
    pane.label.setAutoFillBackground(true);
    const QByteArray red = Picture(64, 48, {kRed});
    for (int i = 0; i < 2; ++i)
        pane.Draw(red, 64, 48);
    QVERIFY2(Near(pane.At(149, 89), 255, 0, 0, 40), qPrintable(Describe(pane.At(149, 89))));
    pane.label.resize(200, 120);
    Settle();
    QVERIFY2(Near(pane.At(10, 10), 255, 0, 0, 40), qPrintable(Describe(pane.At(10, 10))));
    QVERIFY2(Near(pane.At(190, 110), 10, 200, 30, 4), qPrintable(Describe(pane.At(190, 110))));
    pane.Draw(red, 64, 48);
    QVERIFY2(Near(pane.At(199, 119), 255, 0, 0, 40), qPrintable(Describe(pane.At(199, 119))));
}

void TestRenderers::paneGivenAnotherStreamShowsTheNewOne_data()
{
    QTest::addColumn<bool>("oldGoesFirst");
    QTest::newRow("the old display goes, then the new one plays") << true;
    // Two panes swapped: each stream's new display plays before its old one there is removed.
    QTest::newRow("the new display plays, then the old one goes") << false;
}

// A pane's stream moves to another pane (two panes swapped): the pane gets the new stream's display window and loses
// the old one's, in either order. It shows the new stream's pictures, also those drawn after the old window went.
void TestRenderers::paneGivenAnotherStreamShowsTheNewOne()
{
    QFETCH(bool, oldGoesFirst);
    QMyLabel label;
    label.resize(150, 90);
    label.show();
    DisplayTarget *before = new DisplayTarget(&label);
    DisplayTarget *after = new DisplayTarget(&label);
    before->AddRef();
    after->AddRef();
    auto draw = [](CWndInfo &window, const QByteArray &picture) {
        window.SetVideoSize(64, 48);
        window.InputFrame(reinterpret_cast<const uchar *>(picture.constData()), picture.size());
        Settle();
    };
    auto at = [&label] { return label.grab().toImage().pixel(75, 45); };

    auto oldWindow = std::make_unique<CWndInfo>(before, nullptr);
    oldWindow->Play();
    QCOMPARE(oldWindow->GetRendererKind(), int(CWndInfo::DirectDraw));
    draw(*oldWindow, Picture(64, 48, {kRed}));
    QVERIFY2(Near(at(), 255, 0, 0, 40), qPrintable(Describe(at())));
    // Removed as the player removes a display window: stopped, then deleted on the GUI thread.
    auto removeOld = [&oldWindow] {
        oldWindow->SetState(CWndInfo::Stopped);
        oldWindow.reset();
    };
    if (oldGoesFirst)
        removeOld();
    auto newWindow = std::make_unique<CWndInfo>(after, nullptr);
    newWindow->Play();
    if (!oldGoesFirst)
        removeOld();
    const QByteArray blue = Picture(64, 48, {kBlue});
    for (int i = 1; i <= 2; ++i) {
        draw(*newWindow, blue);
        QVERIFY2(Near(at(), 0, 0, 255, 40), qPrintable(QStringLiteral("picture %1: %2").arg(i).arg(Describe(at()))));
    }
    newWindow.reset();
    before->Release();
    after->Release();
}

void TestRenderers::hiddenPaneConvertsNothing()
{
    Pane pane;
    RenderStats &stats = GlobalRenderStats();
    const QByteArray p = Picture(32, 24, {kRed});
    uint64_t before = stats.converted;
    pane.Draw(p, 32, 24);
    QCOMPARE(stats.converted.load(), before + 1);
    pane.label.hide();
    Settle();
    pane.Draw(p, 32, 24);
    QCOMPARE(stats.converted.load(), before + 1);
    pane.label.show();
    Settle();
    pane.Draw(p, 32, 24);
    QCOMPARE(stats.converted.load(), before + 2);
}

// A paused window redraws its last picture every second until it plays again.
void TestRenderers::pausedWindowRedraws()
{
    Pane pane;
    pane.Draw(Picture(32, 24, {kGreen}), 32, 24);
    pane.window.SetState(CWndInfo::Paused);
    emit pane.window.sig_StartTimer();
    WAIT_VERIFY(pane.window.RedrawCount() >= 2);
    QVERIFY(Near(pane.At(50, 50), 0, 255, 0));
    pane.window.SetState(CWndInfo::Playing);
    emit pane.window.sig_StopTimer();
    QVERIFY(!pane.window.TimerRunning());
    // While paused a new picture is drawn too (a single step), and the next redraw shows it.
    pane.window.SetState(CWndInfo::Paused);
    pane.Draw(Picture(32, 24, {kRed}), 32, 24);
    QVERIFY(Near(pane.At(50, 50), 255, 0, 0));
}

void TestRenderers::monitorLookup_data()
{
    QTest::addColumn<QList<QRect>>("monitors");
    QTest::addColumn<QList<int>>("withGuid");
    QTest::addColumn<QRect>("window");
    QTest::addColumn<int>("guid");  // 0 null, else the first GUID byte
    QTest::addColumn<QPoint>("origin");
    const QRect primary(0, 0, 1920, 1080);
    QTest::newRow("only the entry without a GUID")
        << QList<QRect>{primary, QRect(1920, 0, 1280, 1024)} << QList<int>{} << QRect(2000, 100, 320, 240) << 0
        << QPoint(0, 0);
    QTest::newRow("right of the primary")
        << QList<QRect>{primary, QRect(1920, 0, 1280, 1024)} << QList<int>{0, 1} << QRect(2000, 100, 320, 240) << 2
        << QPoint(1920, 0);
    QTest::newRow("right monitor is the first entry")
        << QList<QRect>{primary, QRect(1920, 0, 1280, 1024)} << QList<int>{1, 0} << QRect(2000, 100, 320, 240) << 0
        << QPoint(1920, 0);
    QTest::newRow("left of the primary")
        << QList<QRect>{primary, QRect(-1280, 0, 1280, 1024)} << QList<int>{0, 1} << QRect(-1000, 100, 320, 240) << 2
        << QPoint(-1920, 0);
    QTest::newRow("above the primary")
        << QList<QRect>{primary, QRect(0, -900, 1600, 900)} << QList<int>{0, 1} << QRect(100, -500, 320, 240) << 2
        << QPoint(0, -1080);
    QTest::newRow("on the primary")
        << QList<QRect>{primary, QRect(1920, 0, 1280, 1024)} << QList<int>{0, 1} << QRect(100, 100, 320, 240) << 0
        << QPoint(0, 0);
    QTest::newRow("monitor attached after the list was filled")
        << QList<QRect>{primary, QRect(1920, 0, 1280, 1024), QRect(3200, 0, 800, 600)} << QList<int>{0, 1}
        << QRect(3300, 100, 320, 240) << 0 << QPoint(0, 0);
}

void TestRenderers::monitorLookup()
{
    QFETCH(QList<QRect>, monitors);
    QFETCH(QList<int>, withGuid);
    QFETCH(QRect, window);
    QFETCH(int, guid);
    QFETCH(QPoint, origin);
    CFakeDisplays displays;
    displays.monitors = monitors;
    displays.withGuid = withGuid;
    displays.window = window;
    CDDrawMonitors::SetDisplaySystem(&displays);
    CDDrawMonitors *list = CDDrawMonitors::GetInstance();
    QCOMPARE(list->Enumerate(), 0);
    QCOMPARE(int(list->Devices().size()), withGuid.size());
    const DDrawGuid *found = reinterpret_cast<const DDrawGuid *>(1);
    int left = -7, top = -7;
    QCOMPARE(list->FindDevice(nullptr, &found, &left, &top), 0);
    QCOMPARE(found ? int((*found)[0]) : 0, guid);
    QCOMPARE(QPoint(left, top), origin);
    // Filled once: a failing enumeration later changes nothing.
    displays.enumerateError = -9;
    QCOMPARE(list->Enumerate(), 0);
    CDDrawMonitors::SetDisplaySystem(&displays);
    QCOMPARE(list->Enumerate(), -9);
    QCOMPARE(int(list->Devices().size()), 0);
    displays.enumerateError = 0;
    QCOMPARE(list->Enumerate(), 0);
    CDDrawMonitors::SetDisplaySystem(nullptr);
}

QTEST_MAIN(TestRenderers)
#include "tst_renderers.moc"
