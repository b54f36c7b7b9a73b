/*
 * Checks the program's helper functions: splitting and parsing of setting texts, the wording of
 * device errors, code tables, hex and character conversions, times, disk space, paths and drawing
 * points. Most tests run from tables, and outputs are often preset to a value the function would
 * not give, so that an untouched output can be told from a written one. Some helpers depend on
 * state of the whole process, such as the disk-space query, the mount-point query, the code page
 * and the loaded language. Tests that replace the queries or load a language put them back for the
 * ones after them.
 */
#include "utility.h"

#include "codepage.h"
#include "diskspace.h"
#include "initlanguage.h"
#include "wirecore.h"

#include <QTemporaryDir>
#include <QtTest>
#include <cstring>

namespace {

// A 572-byte command record with code, result and the value at bytes 20-23.
struct RawRecord
{
    // Zeroed first, so that fields the constructor does not write read as 0.
    unsigned char bytes[572] = {};
    RawRecord(qint32 code, qint32 result, qint32 value = 0)
    {
        // The offsets are those of the record's layout: the code at byte 0, the result at 12, the
        // value at 20. memcpy avoids writing through a pointer of another type.
        std::memcpy(bytes, &code, 4);
        std::memcpy(bytes + 12, &result, 4);
        std::memcpy(bytes + 20, &value, 4);
    }
    // The pointer refers to this object's own bytes, so the record has to outlive its use; the
    // tests keep it in a named variable.
    const MdlMessage *msg() const { return reinterpret_cast<const MdlMessage *>(bytes); }
};

} // namespace

class TestUtility : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and data row, also when a check has failed and
    // returned early. A fake disk-space query can therefore not leak into the next test.
    void cleanup() { platform::SetDiskSpaceQuery(nullptr); }

    void splitAtColon_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        // The text is split at its first colon and the rest keeps its colons. Something must stand
        // before the colon: ":abc" is refused like a text without one, while "abc:" gives an empty
        // right part.
        QTest::newRow("pair") << "10.0.0.1:8000" << 0 << "10.0.0.1" << "8000";
        QTest::newRow("first colon") << "a:b:c" << 0 << "a" << "b:c";
        QTest::newRow("ends with colon") << "abc:" << 0 << "abc" << "";
        QTest::newRow("starts with colon") << ":abc" << -1 << "old-l" << "old-r";
        QTest::newRow("no colon") << "abc" << -1 << "old-l" << "old-r";
        QTest::newRow("empty") << "" << -1 << "old-l" << "old-r";
    }
    void splitAtColon()
    {
        QFETCH(QString, text);
        // Preset so that a refused text can be seen to leave both parts as they were.
        QString left = QStringLiteral("old-l"), right = QStringLiteral("old-r");
        QTEST(SplitAtColon(text, left, right), "result");
        QTEST(left, "left");
        QTEST(right, "right");
    }

    void fourValues_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QVector<int>>("values");
        QTest::newRow("four") << "1:2:3:4" << QVector<int>{1, 2, 3, 4};
        // Values that are missing take the last one given: 5:6 becomes 5, 6, 6, 6.
        QTest::newRow("two fill the rest") << "5:6" << QVector<int>{5, 6, 6, 6};
        QTest::newRow("not a number") << "a:2:x:4" << QVector<int>{0, 2, 0, 4};
        // A text with a single number and no colon is not taken as four equal values; all outputs
        // keep their old value.
        QTest::newRow("no colon leaves all") << "7" << QVector<int>{-9, -9, -9, -9};
        // An empty first value counts as 0 as long as another colon follows the leading one. With
        // the leading colon alone, as in the next row, nothing is written.
        QTest::newRow("leading colon is an empty first value") << ":1:2:3" << QVector<int>{0, 1, 2, 3};
        QTest::newRow("only a leading colon leaves all") << ":123" << QVector<int>{-9, -9, -9, -9};
    }
    void fourValues()
    {
        QFETCH(QString, text);
        QFETCH(QVector<int>, values);
        int a = -9, b = -9, c = -9, d = -9;
        ParseFourValues(text, a, b, c, d);
        QCOMPARE((QVector<int>{a, b, c, d}), values);
    }

    void colours_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("colour");
        QTest::addColumn<QString>("style");
        QTest::newRow("plain") << "255:128:0" << QColor(255, 128, 0) << "rgb(255,128,0);";
        // Each part is taken modulo 256: 300 becomes 44.
        QTest::newRow("modulo 256") << "300:0:0" << QColor(44, 0, 0) << "rgb(44,0,0);";
        QTest::newRow("empty gives default") << "" << QColor(10, 10, 10) << "rgb(10,10,10);";
        // One number is not enough for a colour, so the default is used and not a red of 255.
        QTest::newRow("no colon gives default") << "255" << QColor(10, 10, 10) << "rgb(10,10,10);";
    }
    void colours()
    {
        QFETCH(QString, text);
        QTEST(ColorFromText(text), "colour");
        QTEST(ColorStyleText(text), "style");
    }

    void messages_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("message");
        // Which field decides depends on the code. Codes 3 and 6 are judged by the value at byte
        // 20, codes 14 and 403 by the result at byte 12: "open -12" has the result 0 and still
        // reports a failure.
        QTest::newRow("open ok") << 3 << 0 << 0 << "Tip.Success!";
        QTest::newRow("open -12") << 3 << 0 << -12 << "Tip.Connect Camera Failed!";
        QTest::newRow("open -14") << 3 << 0 << -14 << "Tip.Camera Is Opened";
        QTest::newRow("open busy") << 3 << 0 << int(OpenResultBusy) << "Tip.The device refused the stream as busy";
        QTest::newRow("open other") << 3 << 0 << -99 << "Tip.Unknown error!";
        QTest::newRow("stream lost rtsp") << 6 << 0 << -1 << "Tip.Rtsp error!";
        QTest::newRow("stream lost other") << 6 << 0 << -2 << "Tip.Unknown error!";
        QTest::newRow("progress") << 7 << 0 << 0 << "Tip.Playback or download error!";
        QTest::newRow("capture 0") << 14 << 0 << 0 << "Tip.Capture error:Unknown error!";
        QTest::newRow("capture disk") << 14 << -2 << 0 << "Tip.Capture error:Disk full!";
        QTest::newRow("playback -9") << 403 << -9 << 0 << "Tip.Open file failed!";
        QTest::newRow("playback other") << 403 << -1 << 0 << "Tip.Unknown error!";
        // A code without messages of its own gives an empty text, even with a failing result.
        QTest::newRow("other code") << 99 << -1 << 0 << "";
    }
    void messages()
    {
        QFETCH(int, code);
        QFETCH(int, result);
        QFETCH(int, value);
        RawRecord r(code, result, value);
        QTEST(ResultMessage(r.msg()), "message");
    }

    void realPlayErrors_data()
    {
        // Turns an adapter's own error numbers into the small codes that the open messages are
        // made from. Time-out, lost connection and no answer all become -5, which retryMessages
        // words as a device that does not answer; a busy device keeps a code of its own.
        QTest::addColumn<int>("adapterResult");
        QTest::addColumn<int>("code");
        QTest::newRow("opened") << 0 << 0;
        QTest::newRow("-11200") << -11200 << -11;
        QTest::newRow("-11202") << -11202 << -12;
        QTest::newRow("-11204") << -11204 << -13;
        QTest::newRow("-10005 time-out") << -10005 << -5;
        QTest::newRow("-10009 no free port or a refusal of any other make") << -10009 << -1;
        // Wirecore's numbers, as the Rowan adapter passes them on.
        QTest::newRow("Wirecore busy") << int(WIRECORE_ERR_BUSY) << int(OpenResultBusy);
        QTest::newRow("Wirecore time-out") << int(WIRECORE_ERR_TIMEOUT) << -5;
        QTest::newRow("Wirecore connection lost") << int(WIRECORE_ERR_DISCONNECTED) << -5;
        QTest::newRow("Wirecore nothing answers") << int(WIRECORE_ERR_CONNECT) << -5;
        QTest::newRow("Wirecore refused") << int(WIRECORE_ERR_REFUSED) << -1;
        QTest::newRow("Wirecore unknown handle") << int(WIRECORE_ERR_HANDLE) << -1;
    }
    void realPlayErrors()
    {
        QFETCH(int, adapterResult);
        // 99 is none of the expected codes, so a result that is not mapped would show.
        int code = 99;
        MapRealPlayError(adapterResult, code);
        QTEST(code, "code");
    }

    // A pane that waits to open again says why, in the language file's words, and in how many seconds.
    void retryMessages_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<int>("retryMs");
        QTest::addColumn<QString>("message");
        QTest::newRow("busy, first pause") << int(OpenResultBusy) << 2000
                                           << "The device is busy and refused the stream. It is tried again in 2 s.";
        QTest::newRow("busy, longest pause") << int(OpenResultBusy) << 32000
                                             << "The device is busy and refused the stream. It is tried again in 32 s.";
        QTest::newRow("no answer") << -5 << 4000 << "The device does not answer. It is tried again in 4 s.";
        QTest::newRow("any other reason") << -1 << 8000 << "Unknown error. It is tried again in 8 s.";
        QTest::newRow("not logged in") << -3 << 16000 << "The device is not online. It is tried again in 16 s.";
        // Seconds are rounded up: 1500 ms read as 2 s, so the message does not promise an earlier
        // try than the one that comes.
        QTest::newRow("part of a second counts whole") << -1 << 1500 << "Unknown error. It is tried again in 2 s.";
    }
    void retryMessages()
    {
        QFETCH(int, result);
        QFETCH(int, retryMs);
        // The program folder's layout: bin beside Language and User.
        QTemporaryDir root;
        QVERIFY(root.isValid());
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("bin")) && QDir(root.path()).mkpath(QStringLiteral("User")) &&
                QDir(root.path()).mkpath(QStringLiteral("Language")));
        // The shipped language file is used, because the rows expect its English sentences and not
        // the keys.
        QVERIFY(QFile::copy(QStringLiteral(ORV3_ENGLISH_INI), root.filePath(QStringLiteral("Language/English.ini"))));
        QFile config(root.filePath(QStringLiteral("User/Config.ini")));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("[Basic]\nLanguage=English\n");
        // Closing writes out the buffered text; LoadCurrentLanguage opens the file by its name and
        // would otherwise find it empty.
        config.close();
        // Starts from a fresh instance, so that nothing loaded by an earlier row or test is left
        // in it.
        CInitLanguage::ReleaseInstance();
        CInitLanguage *language = CInitLanguage::GetInstance();
        // The scan is given the bin folder, and the Language folder lies beside it. It runs before
        // the load, which picks the language named in the config file.
        QVERIFY(language->ScanLanguages(root.filePath(QStringLiteral("bin"))));
        QVERIFY(language->LoadCurrentLanguage(config.fileName()));
        RawRecord r(3, 0, result);
        const QString message = OpenVideoRetryMessage(r.msg(), retryMs);
        // Released before the comparison, because a failed QTEST returns at once and would leave
        // the language loaded for later tests.
        CInitLanguage::ReleaseInstance();
        QTEST(message, "message");
    }

    void codeMaps()
    {
        int code = 99;
        // Events 1 and 6 both become -1, event 7 becomes -2.
        MapStreamEventCode(1, code);
        QCOMPARE(code, -1);
        MapStreamEventCode(6, code);
        QCOMPARE(code, -1);
        MapStreamEventCode(7, code);
        QCOMPARE(code, -2);

        int reason = -5;
        AlarmTypeToPlayReason(2, reason, true);
        QCOMPARE(reason, 16);
        AlarmTypeToPlayReason(1, reason, false);
        QCOMPARE(reason, 2);
        // Set back to -5, because the last argument decides: type 2 gives 16 with true, but with
        // false it has no reason and must leave the output alone.
        reason = -5;
        AlarmTypeToPlayReason(2, reason, false);
        QCOMPARE(reason, -5);
        int type = -5;
        PlayReasonToAlarmType(11, type);
        QCOMPARE(type, 0);
        PlayReasonToAlarmType(15, type);
        QCOMPARE(type, 3);
        // 99 is no known reason, so the 3 from the call before has to stay.
        PlayReasonToAlarmType(99, type);
        QCOMPARE(type, 3);

        QString text = QStringLiteral("keep");
        BackupCommandText(2, text);
        // The text is compared to the letter, spelling and line end included.
        QCOMPARE(text, QStringLiteral("qprocess::resum\n"));
        BackupCommandText(5, text);
        QCOMPARE(text, QStringLiteral("qprocess::resum\n"));
        int cmd = -1;
        BackupCommandCode(QStringLiteral("qprocess::quite\n"), cmd);
        QCOMPARE(cmd, 3);
        // The command is recognised with and without its line end.
        BackupCommandCode(QStringLiteral("qprocess::quite"), cmd);
        QCOMPARE(cmd, 3);
    }

    void hex()
    {
        const unsigned char bytes[] = {0x00, 0x9F, 0xAB, 0xFF};
        // Four bytes make eight digits, and the ninth place holds the terminator.
        char out[9] = {};
        QVERIFY(HexEncode(bytes, out, 4));
        QCOMPARE(QByteArray(out), QByteArray("009FABFF"));
        unsigned char back[4] = {};
        QVERIFY(HexDecode(out, back, 4));
        QCOMPARE(std::memcmp(back, bytes, 4), 0);
        // Only upper-case digits are accepted, the form HexEncode writes.
        QVERIFY(!HexDecode("009fabff", back, 4));
        QVERIFY(!HexDecode("ABC", back, 4));
        QVERIFY(!HexDecode("0011223344", back, 4)); // would overrun the buffer
    }

    void utf8Units()
    {
        ushort unit = 0;
        const unsigned char han[] = {0xE4, 0xB8, 0xAD, 0};
        // The return value is the number of bytes read: 3 for this character, whose bytes E4 B8 AD
        // give the unit 4E2D.
        QCOMPARE(Utf8DecodeChar(&unit, han), 3);
        QCOMPARE(unit, ushort(0x4E2D));
        const unsigned char bad[] = {0x80, 0};
        // 0x80 can only continue a character, not start one. This is reported as 8, apart from the
        // -1 for a null pointer.
        QCOMPARE(Utf8DecodeChar(&unit, bad), 8);
        QCOMPARE(Utf8DecodeChar(&unit, nullptr), -1);
        unsigned char enc[3];
        QCOMPARE(Utf8EncodeChar(enc, 0x4E2D), 3);
        QCOMPARE(std::memcmp(enc, han, 3), 0);
        QCOMPARE(Utf8EncodeChar(enc, 0xE9), 2);
        // The zero character is refused and not encoded as a zero byte.
        QCOMPARE(Utf8EncodeChar(enc, 0), -1);
    }

    void codePageRoundTrip()
    {
        // Set by name, so that the expected bytes do not depend on the system the test runs on.
        platform::SetSystemCodePage("CP936");
        const QString chinese = QString::fromUtf8("\xe4\xb8\xad\xe6\x96\x87 camera");
        const QByteArray utf8 = chinese.toUtf8();
        char ansi[64] = {};
        Utf8ToAnsi(utf8.constData(), ansi, sizeof(ansi));
        QCOMPARE(QByteArray(ansi), QByteArray("\xd6\xd0\xce\xc4 camera"));
        QCOMPARE(AnsiToUtf8(ansi), chinese);
        // A character CP936 lacks becomes '?'; the buffer bound cuts whole characters.
        char small[4] = {};
        // The first two characters take 2 bytes each in CP936. With the terminator only 3 of the 4
        // bytes are usable, so one character fits and the third byte is not filled with half of
        // the next.
        Utf8ToAnsi(utf8.constData(), small, sizeof(small));
        QCOMPARE(QByteArray(small), QByteArray("\xd6\xd0"));
        char one[8] = {};
        // The literal is written in two pieces because a hex escape takes as many digits as
        // follow: "\x80a" would be read as one number. The letter behind the character that CP936
        // lacks must still arrive.
        Utf8ToAnsi("\xf0\x9f\x98\x80" "a", one, sizeof(one));
        QVERIFY(QByteArray(one).endsWith('a'));
    }

    void times()
    {
        DateTimeFields f;
        // 29 February of a leap year, a date that a wrong day count would move to 1 March.
        f.year = 2024; f.month = 2; f.day = 29; f.hour = 13; f.minute = 5; f.second = 9;
        const qint64 t = FieldsToTime(f);
        DateTimeFields g;
        TimeToFields(g, t);
        QCOMPARE(g.year, 2024);
        QCOMPARE(g.month, 2);
        QCOMPARE(g.day, 29);
        QCOMPARE(g.hour, 13);
        QCOMPARE(g.second, 9);
        // The upper half is zero, so this time is not negative and fits into 32 bits.
        QCOMPARE(t >> 32, qint64(0));
    }

    void diskSpace()
    {
        platform::SetDiskSpaceQuery([](const QString &) {
            platform::DiskSpace s;
            s.ok = true;
            // The odd bytes show that the units are cut and not rounded up: the total comes out as
            // 5 GiB, the free space as 300 MiB.
            s.totalBytes = (quint64(5) << 30) + 123;
            s.freeBytes = (quint64(300) << 20) + 5;
            return s;
        });
        unsigned out = 0;
        QVERIFY(GetDiskSpace(out, "/data", 0));
        QCOMPARE(out, 5u);
        QVERIFY(GetDiskSpace(out, "/data", 1));
        QCOMPARE(out, 300u);
        // An unknown kind still succeeds, with 0 as its value.
        QVERIFY(GetDiskSpace(out, "/data", 7));
        QCOMPARE(out, 0u);
        QCOMPARE(CheckDiskSpace(QStringLiteral("/data"), 299), 0);
        // The free space has to be larger than what is asked: with 300 MiB free, 299 passes and
        // 300 is already too much.
        QCOMPARE(CheckDiskSpace(QStringLiteral("/data"), 300), -2);
        // The query now reports a failure, which must give -1 and not the -2 of a full disk.
        platform::SetDiskSpaceQuery([](const QString &) { return platform::DiskSpace(); });
        QCOMPARE(CheckDiskSpace(QStringLiteral("/data"), 1), -1);
        QVERIFY(!GetDiskSpace(out, "/data", 1));
        // A failed call sets the output to 0 and does not keep an older number.
        QCOMPARE(out, 0u);
        platform::SetDiskSpaceQuery(nullptr);
        QVERIFY(!GetDiskSpace(out, "relative/path", 1)); // no drive
        QVERIFY(GetDiskSpace(out, "/", 0));
    }

    void pathsAndAscii()
    {
        QString folder, file;
        SplitFilePath(QStringLiteral("/a/b/c.txt"), folder, file);
        // The folder keeps its last slash, so folder and file put together give the path again. A
        // bare file name gives an empty folder.
        QCOMPARE(folder, QStringLiteral("/a/b/"));
        QCOMPARE(file, QStringLiteral("c.txt"));
        SplitFilePath(QStringLiteral("c.txt"), folder, file);
        QCOMPARE(folder, QString());
        // The drive letter comes back in lower case, with either kind of slash behind the colon.
        QCOMPARE(DriveLetterOf(QStringLiteral("D:/rec/x.avi")), QStringLiteral("d"));
        QCOMPARE(DriveLetterOf(QStringLiteral("D:\\x")), QStringLiteral("d"));
        QCOMPARE(DriveLetterOf(QStringLiteral("rec/x.avi")), QString());
        // A path of this system: the mount point holding its nearest existing folder.
        QCOMPARE(DriveLetterOf(QStringLiteral("/")), QStringLiteral("/"));
        QTemporaryDir dir;
        // None of these folders exists, so the search has to climb to the temporary folder. Both
        // must then give the same mount point.
        const QString missing = dir.filePath(QStringLiteral("no/such/x.avi"));
        const QString mount = DriveLetterOf(missing);
        QVERIFY(!mount.isEmpty());
        QVERIFY(missing.startsWith(mount));
        QCOMPARE(DriveLetterOf(dir.path()), mount);
        // /proc is a mount of its own on Linux, so the answer is neither "/" nor the file's
        // folder.
        QCOMPARE(DriveLetterOf(QStringLiteral("/proc/self/status")), QStringLiteral("/proc"));
        platform::SetMountPointQuery([](const QString &path) {
            return path.startsWith(QLatin1String("/mnt/a")) ? QStringLiteral("/mnt/a") : QStringLiteral("/");
        });
        // The colon in "rec:1" must not be taken for the one behind a drive letter.
        QCOMPARE(DriveLetterOf(QStringLiteral("/mnt/a/rec:1/x.avi")), QStringLiteral("/mnt/a"));
        QCOMPARE(DriveLetterOf(QStringLiteral("/mnt/b/x.avi")), QStringLiteral("/"));
        // The query is shared by the whole process and would otherwise keep answering for later
        // tests.
        platform::SetMountPointQuery(nullptr);
        char buf[4];
        QCOMPARE(CopyAscii(QStringLiteral("abcdef"), buf, 4), 3);
        // The buffer was never cleared, so the comparison also shows that the terminator is
        // written: 4 bytes hold 3 characters and a zero.
        QCOMPARE(QByteArray(buf), QByteArray("abc"));
        QCOMPARE(CopyAscii(QStringLiteral("ab"), buf, 4), 2);
    }

    void octagon()
    {
        QPoint p[8];
        MakeOctagon(30, p);
        // The points lie around the origin, with y growing downwards: p[1] is the top at (0, -30),
        // p[3] the right end at (30, 0).
        QCOMPARE(p[0], QPoint(-20, -22));
        QCOMPARE(p[1], QPoint(0, -30));
        QCOMPARE(p[3], QPoint(30, 0));
        const QVector<QPoint> right = OctagonSectorRight(30, p);
        // A sector is the centre followed by three corners, all moved by the radius so that the
        // shape starts at 0. The corner (30, 0) becomes (60, 30), and (50, 8) comes from (20,
        // -22).
        QCOMPARE(right, (QVector<QPoint>{QPoint(30, 30), QPoint(50, 8), QPoint(60, 30), QPoint(50, 52)}));
        // The left sector ends with the first corner: (-20, -22) moved by 30 is (10, 8).
        QCOMPARE(OctagonSectorLeft(30, p).at(3), p[0] + QPoint(30, 30));
    }

    void debugPrintCuts()
    {
        // An argument of 300 characters must be taken without an error; 0 is the expected return
        // value.
        QCOMPARE(DebugPrint("%s", QByteArray(300, 'x').constData()), 0);
    }
};

// QColor and QPoint are plain values, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestUtility)
#include "tst_utility.moc"
