/*
 * Publishes log records to CFileLogHandler, first directly and later through the CLogger
 * singleton, and compares the resulting files byte for byte. Each case writes to its own subfolder
 * of one temporary folder, so file counts and contents don't mix. The write hook and the singleton
 * outlive a test function, so cleanup() resets both after each one. Where a handler on the stack
 * is added to the logger, the test takes it out again before the handler goes out of scope.
 */
#include "core/fileloghandler.h"
#include "core/logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <thread>
#include <vector>

namespace {

// The write hook is a plain function pointer without a context argument, so the call count and the
// errno to report pass through these two globals.
int g_writes = 0;
int g_failWith = 0;

ssize_t FailingWrite(int, const void *, size_t)
{
    ++g_writes;
    errno = g_failWith;
    return -1;
}

// A file that can't be opened gives the same empty array as an empty file, so a test expecting
// empty content must check separately that the file exists.
QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

LogRecord Record(int level, const std::string &message)
{
    LogRecord r;
    r.level = level;
    r.loggerName = "test";
    r.message = message;
    r.sourceFile = "here.cpp";
    r.sourceLine = 7;
    r.seconds = 1700000000;
    r.milliseconds = 5;
    return r;
}

} // namespace

class tst_FileLogger : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void levels_data();
    void levels();
    void verboseRecordText();
    void fileReachingMaximumIsFollowedByANewOne();
    void writeFailures_data();
    void writeFailures();
    void handlerSlots();
    void recordsFromThreadsStayWholeAndInOrder();
    void longFormattedMessageIsCut();

private:
    QString folder(const QString &name) { return m_dir.filePath(name); }
    static QStringList logFiles(const QString &folder)
    {
        return QDir(folder).entryList(QStringList() << "*.log", QDir::Files, QDir::Name);
    }

    QTemporaryDir m_dir;
};

void tst_FileLogger::initTestCase()
{
    // The logger's own handler writes below the working folder.
    QVERIFY(QDir::setCurrent(m_dir.path()));
}

// Runs after each data row too, and also when a check has failed, so a failing write function
// never reaches the next case.
void tst_FileLogger::cleanup()
{
    CFileLogHandler::SetWriteFunction(nullptr);
    CLogger::ReleaseInstance();
}

void tst_FileLogger::levels_data()
{
    QTest::addColumn<int>("handlerLevel");
    QTest::addColumn<int>("recordLevel");
    QTest::addColumn<bool>("written");
    QTest::newRow("INFO by an INFO handler") << int(LogInfo) << int(LogInfo) << true;
    QTest::newRow("INFO dropped by a WARNING handler") << int(LogWarning) << int(LogInfo) << false;
    QTest::newRow("SEVERE by an ALL handler") << int(LogAll) << int(LogSevere) << true;
    // The levels are equal, as in the first row, yet nothing is written: OFF is not just another
    // threshold.
    QTest::newRow("OFF handler writes nothing") << int(LogOff) << int(LogOff) << false;
}

void tst_FileLogger::levels()
{
    QFETCH(int, handlerLevel);
    QFETCH(int, recordLevel);
    QFETCH(bool, written);
    const QString dir = folder(QString("levels%1%2").arg(handlerLevel).arg(recordLevel));
    {
        // The inner scope destroys the handler before its file is read. Nothing here creates the
        // folder "sub", so the handler has to. Publish returns true for a record dropped by level
        // as well; only m_sequence and the file show whether it was written.
        CFileLogHandler handler(handlerLevel, (dir + "/sub/L").toStdString(), 1 << 20, false, false);
        LogRecord r = Record(recordLevel, "hello");
        QVERIFY(handler.Publish(r));
        QCOMPARE(handler.m_sequence, written ? 1ul : 0ul);
    }
    const QStringList files = logFiles(dir + "/sub");
    // An OFF handler makes no folder and opens no file.
    QCOMPARE(files.size(), handlerLevel == LogOff ? 0 : 1);
    if (!files.isEmpty())
        QCOMPARE(ReadAll(dir + "/sub/" + files.first()), written ? QByteArray("hello\n") : QByteArray());
}

void tst_FileLogger::verboseRecordText()
{
    const QString dir = folder("verbose");
    CFileLogHandler handler(LogAll, (dir + "/V").toStdString(), 1 << 20, false, true);
    LogRecord first = Record(LogWarning, "one");
    LogRecord second = Record(LogInfo, "two");
    QVERIFY(handler.Publish(first));
    QVERIFY(handler.Publish(second));
    // Local time, so the expected text follows the machine's time zone. The milliseconds are
    // appended without padding: 5 gives ".5", not ".005".
    const QString when = QDateTime::fromSecsSinceEpoch(1700000000).toString("dd/MM/yyyy hh:mm:ss");
    const QByteArray expected = "Logger name: test\nLevel: WARNING\nTime: " + when.toLatin1()
                                + ".5\nSequence: 0\nSource file: here.cpp\nSource line: 7\nMessage: one\n\n"
                                  "Logger name: test\nLevel: INFO\nTime: "
                                + when.toLatin1() + ".5\nSequence: 1\nSource file: here.cpp\nSource line: 7\nMessage: two\n\n";
    // The handler is still open here, so both records must have reached the file by the time
    // Publish returned.
    QCOMPARE(ReadAll(QString::fromStdString(handler.CurrentFileName())), expected);
    QVERIFY(QFileInfo(QString::fromStdString(handler.CurrentFileName())).fileName().startsWith("V_"));
}

void tst_FileLogger::fileReachingMaximumIsFollowedByANewOne()
{
    const QString dir = folder("rotate");
    // Nine letters and a newline make 10 bytes a record, so three records meet the maximum of 30
    // exactly. A handler that changed files only above the maximum would put the fourth record
    // into the first file.
    CFileLogHandler handler(LogAll, (dir + "/R").toStdString(), 30, false, false);
    const QString first = QString::fromStdString(handler.CurrentFileName());
    for (const char *m : {"aaaaaaaaa", "bbbbbbbbb", "ccccccccc", "ddddddddd"}) {
        LogRecord r = Record(LogInfo, m);
        QVERIFY(handler.Publish(r));
    }
    // The third record brings the first file to 30 bytes: it is closed
    // after it, and the fourth goes to a new file of its own.
    QCOMPARE(ReadAll(first), QByteArray("aaaaaaaaa\nbbbbbbbbb\nccccccccc\n"));
    const QString second = QString::fromStdString(handler.CurrentFileName());
    QVERIFY(second != first);
    QCOMPARE(ReadAll(second), QByteArray("ddddddddd\n"));
    QCOMPARE(logFiles(dir).size(), 2);
}

void tst_FileLogger::writeFailures_data()
{
    QTest::addColumn<int>("error");
    QTest::addColumn<int>("attempts"); // writes until the handler gives up
    QTest::newRow("disk full: no new file") << ENOSPC << 1;
    // The first failed write makes the handler open another file; the second failure, in that
    // file, makes it give up. With ENOSPC a new file would meet the same full disk.
    QTest::newRow("other error: one new file, then give up") << EIO << 2;
}

void tst_FileLogger::writeFailures()
{
    QFETCH(int, error);
    QFETCH(int, attempts);
    const QString dir = folder(QString("fail%1").arg(error));
    CFileLogHandler handler(LogAll, (dir + "/F").toStdString(), 1 << 20, false, false);
    QVERIFY(handler.HasFile());
    g_writes = 0;
    g_failWith = error;
    CFileLogHandler::SetWriteFunction(&FailingWrite);
    LogRecord r = Record(LogInfo, "lost");
    QVERIFY(!handler.Publish(r));
    QCOMPARE(g_writes, attempts);
    QVERIFY(!handler.HasFile());
    // Later records are dropped without writing.
    QVERIFY(!handler.Publish(r));
    QCOMPARE(g_writes, attempts);
    QCOMPARE(handler.Flush(), -1);
}

void tst_FileLogger::handlerSlots()
{
    CLogger *logger = CLogger::GetInstance();
    QVERIFY(logger->GetHandler(0)); // its own file handler
    QVERIFY(QDir("log").exists());
    // OFF handlers open no file, so filling the slots is cheap. The logger's own handler holds
    // slot 0, so handlers[i] lands in slot i + 1: 127 of them fill slots 1 to 127, and handlers[3]
    // is found in slot 4.
    std::vector<std::unique_ptr<CFileLogHandler>> handlers;
    for (int i = 0; i < CLogger::kSlots; ++i)
        handlers.emplace_back(new CFileLogHandler(LogOff, "", 0, false, false));
    for (int i = 0; i < CLogger::kSlots - 1; ++i)
        QCOMPARE(logger->AddHandler(handlers[size_t(i)].get()), 1);
    QCOMPARE(logger->AddHandler(handlers.back().get()), -1); // the 129th
    // All slots are taken at this point, so the 1 can only mean that the handler was found in its
    // present slot.
    QCOMPARE(logger->AddHandler(handlers[3].get()), 1);      // already there
    QCOMPARE(logger->GetHandler(4), handlers[3].get());
    QVERIFY(!logger->GetHandler(128));
    QVERIFY(!logger->GetHandler(-1));
    QVERIFY(!logger->RemoveHandler(128));
    QCOMPARE(logger->RemoveHandler(4), handlers[3].get());
    QVERIFY(!logger->GetHandler(4));
    QCOMPARE(logger->AddHandler(handlers.back().get()), 1);
    QCOMPARE(logger->GetHandler(4), handlers.back().get());
    // The logger holds plain pointers to these handlers, and the vector destroys them when this
    // function returns, before cleanup() releases the logger.
    for (int i = 1; i < CLogger::kSlots; ++i)
        logger->RemoveHandler(i);
}

void tst_FileLogger::recordsFromThreadsStayWholeAndInOrder()
{
    const QString dir = folder("threads");
    CFileLogHandler handler(LogAll, (dir + "/T").toStdString(), 1 << 20, false, true);
    CLogger *logger = CLogger::GetInstance();
    // RemoveHandler hands the pointer back and the caller deletes it. This frees slot 0, which the
    // test's handler then takes, so the RemoveHandler(0) below takes out that one.
    delete logger->RemoveHandler(0); // only ours
    QCOMPARE(logger->AddHandler(&handler), 1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([logger, t] {
            for (int i = 0; i < 50; ++i)
                logger->LogFormat(LogInfo, "thread.cpp", t, "thread %d record %d", t, i);
        });
    }
    for (std::thread &th : threads)
        th.join();
    logger->RemoveHandler(0);

    const QList<QByteArray> records = ReadAll(QString::fromStdString(handler.CurrentFileName())).split('\n');
    int sequence = 0;
    int messages = 0;
    for (const QByteArray &line : records) {
        // "Sequence: " is 10 characters long, so mid(10) leaves the number. Records woven into
        // each other would break a line's start or its number, and a number given out in another
        // order than the writes would break the count from 0 to 199.
        if (line.startsWith("Sequence: "))
            QCOMPARE(line.mid(10).toInt(), sequence++);
        if (line.startsWith("Message: thread "))
            ++messages;
    }
    QCOMPARE(sequence, 200);
    QCOMPARE(messages, 200);
}

void tst_FileLogger::longFormattedMessageIsCut()
{
    const QString dir = folder("long");
    CFileLogHandler handler(LogAll, (dir + "/C").toStdString(), 1 << 20, false, false);
    CLogger *logger = CLogger::GetInstance();
    delete logger->RemoveHandler(0);
    logger->AddHandler(&handler);
    const std::string longText(3000, 'x');
    // Of the 3000 letters 1023 are kept, and the newline still follows them. The short record
    // after it shows that the cut leaves the next line whole.
    QVERIFY(logger->LogFormat(LogInfo, __FILE__, __LINE__, "%s", longText.c_str()));
    QVERIFY(logger->Log(LogInfo, __FILE__, __LINE__, "short"));
    logger->RemoveHandler(0);
    QCOMPARE(ReadAll(QString::fromStdString(handler.CurrentFileName())),
             QByteArray(1023, 'x') + "\nshort\n");
}

// The Q_OBJECT class is defined in this .cpp, so its moc output is included here, after the class.
QTEST_GUILESS_MAIN(tst_FileLogger)
#include "tst_filelogger.moc"
