// Notices about stored files: told from any thread under any lock, shown by
// the window's event loop; a close writes them to the debug output and keeps
// them for the next start, which shows each once.
#include "data/keptchanges.h"
#include "data/storednotices.h"
#include "../settings/lockfolder.h"
#include "../mainwindow/capturestderr.h"
#include "../statewait.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <sys/stat.h>

#include <mutex>
#include <thread>

namespace {

int Mode(const QString &path)
{
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// A notice a close kept, as a later start shows it: said to be the close's (no language is loaded here, so the
// words are their key's).
QString FromLastClose(const QString &text)
{
    return text + QStringLiteral("\n\nTip.Told when the program last closed.");
}

QStringList FromLastClose(const QStringList &texts)
{
    QStringList out;
    for (const QString &text : texts)
        out << FromLastClose(text);
    return out;
}

} // namespace

class TestStoredNotices : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_shown;
    QList<bool> m_onMainThread;

    QString UserFolder() const { return m_dir.filePath(QStringLiteral("User/admin")); }

private slots:
    void init()
    {
        QVERIFY(QDir().mkpath(UserFolder()));
        QFile::remove(StoredNotices::KeptFile(UserFolder()));
        StoredNotices::Reset();
        m_shown.clear();
        m_onMainThread.clear();
        StoredNotices::SetShower([this](const QString &text) {
            m_shown << text;
            m_onMainThread << (QThread::currentThread() == qApp->thread());
        });
        StoredNotices::BeginSession(UserFolder());
    }

    void cleanup()
    {
        StoredNotices::SetShower(nullptr);
        StoredNotices::Reset();
    }

    // Told under a lock, on the window's thread and on another: shown by
    // the event loop, on the window's thread, once each, in their order.
    void noticesWaitForTheEventLoop()
    {
        std::mutex storeLock;
        {
            std::lock_guard<std::mutex> lock(storeLock);
            StoredNotices::Post(QStringLiteral("first"));
            std::thread([] { StoredNotices::Post(QStringLiteral("second")); }).join();
            QVERIFY(m_shown.isEmpty());
            QCOMPARE(StoredNotices::Waiting(), 2);
        }
        WAIT_COMPARE(m_shown, (QStringList{"first", "second"}));
        QCOMPARE(m_onMainThread, (QList<bool>{true, true}));
        QCoreApplication::processEvents();
        QCOMPARE(m_shown.size(), 2);
        QCOMPARE(StoredNotices::Waiting(), 0);
    }

    // A notice still waiting when the close begins and one told during
    // it: both in the debug output at once, kept owner-only, and shown once
    // at the next start.
    void closeKeepsNoticesForTheNextStart()
    {
        StoredNotices::Post(QStringLiteral("waiting when the close began\n/x/data.xml"));
        const QString written = QString::fromLocal8Bit(CaptureStderr([] {
            StoredNotices::BeginClose();
            std::thread([] { StoredNotices::Post(QStringLiteral("told during the close")); }).join();
        }));
        QVERIFY2(written.contains(QStringLiteral("waiting when the close began | /x/data.xml")), qPrintable(written));
        QVERIFY2(written.contains(QStringLiteral("told during the close")), qPrintable(written));
        QCoreApplication::processEvents();
        QVERIFY(m_shown.isEmpty());
        const QString kept = StoredNotices::KeptFile(UserFolder());
        QVERIFY(QFileInfo::exists(kept));
        QCOMPARE(Mode(kept), 0600);

        // The next start, after the login.
        StoredNotices::Reset();
        StoredNotices::BeginSession(UserFolder());
        QCOMPARE(StoredNotices::ShowKept(UserFolder()), 2);
        WAIT_COMPARE(m_shown, FromLastClose(QStringList{"waiting when the close began\n/x/data.xml", "told during the close"}));
        QVERIFY(!QFileInfo::exists(kept));
        QCOMPARE(StoredNotices::ShowKept(UserFolder()), 0);
        QCoreApplication::processEvents();
        QCOMPARE(m_shown.size(), 2);
    }

    // The user's folder takes nothing at the close (its disk read-only): the notices are kept in the user's state
    // folder instead, and the next start with the folder writable shows them once and leaves no copy behind.
    void noticesTheFolderRefusesAreKeptElsewhere()
    {
        QTemporaryDir home;
        qputenv("XDG_STATE_HOME", QFile::encodeName(home.path()));
        const QString kept = StoredNotices::KeptFile(UserFolder());
        if (!LockFolder(UserFolder(), true))
            QSKIP("the folder cannot be locked here");
        CaptureStderr([] {
            StoredNotices::BeginClose();
            StoredNotices::Post(QStringLiteral("told during the close"));
        });
        const bool written = QFileInfo::exists(kept);
        const bool keptElsewhere = KeptChanges::Has(kept);
        QVERIFY(LockFolder(UserFolder(), false));
        QVERIFY(!written);
        QVERIFY(keptElsewhere);

        StoredNotices::Reset();
        StoredNotices::BeginSession(UserFolder());
        QCOMPARE(StoredNotices::ShowKept(UserFolder()), 1);
        WAIT_COMPARE(m_shown, FromLastClose(QStringList{QStringLiteral("told during the close")}));
        QVERIFY(!KeptChanges::Has(kept));
        QVERIFY(!QFileInfo::exists(kept));
        QCOMPARE(StoredNotices::ShowKept(UserFolder()), 0);
        qunsetenv("XDG_STATE_HOME");
    }

    // Kept notices leave their file only once shown: an end that comes first (a close, the start's deadline, a
    // kill) leaves the rest for the next start, none twice.
    void keptNoticesStayUntilShown()
    {
        const QString kept = StoredNotices::KeptFile(UserFolder());
        StoredNotices::BeginClose();
        CaptureStderr([] {
            StoredNotices::Post(QStringLiteral("first kept"));
            StoredNotices::Post(QStringLiteral("second kept"));
        });

        // A start that ends (here its close begins) before the loop showed them: both stay, once each, and a
        // notice of that close is kept after them.
        StoredNotices::Reset();
        StoredNotices::BeginSession(UserFolder());
        QCOMPARE(StoredNotices::ShowKept(UserFolder()), 2);
        QVERIFY(QFileInfo::exists(kept));
        CaptureStderr([] {
            StoredNotices::BeginClose();
            StoredNotices::Post(QStringLiteral("told during that close"));
        });
        QCoreApplication::processEvents();
        QVERIFY(m_shown.isEmpty());

        // A start whose first notice is shown and that then ends: the second and the third stay.
        StoredNotices::Reset();
        StoredNotices::BeginSession(UserFolder());
        StoredNotices::SetShower([this](const QString &text) {
            m_shown << text;
            StoredNotices::BeginClose();
        });
        QCOMPARE(StoredNotices::ShowKept(UserFolder()), 3);
        CaptureStderr([] { QCoreApplication::processEvents(); });
        QCOMPARE(m_shown, FromLastClose(QStringList{QStringLiteral("first kept")}));

        // The next start shows what is left, once, and the file goes with the last.
        StoredNotices::Reset();
        StoredNotices::BeginSession(UserFolder());
        StoredNotices::SetShower([this](const QString &text) { m_shown << text; });
        QCOMPARE(StoredNotices::ShowKept(UserFolder()), 2);
        WAIT_COMPARE(m_shown, FromLastClose(QStringList{"first kept", "second kept", "told during that close"}));
        QVERIFY(!QFileInfo::exists(kept));
    }

    // A close that tells many keeps the latest few, each cut short.
    void keptNoticesAreBounded()
    {
        StoredNotices::BeginClose();
        CaptureStderr([] {
            for (int n = 0; n < 50; ++n)
                StoredNotices::Post(QStringLiteral("notice %1 ").arg(n) + QString(5000, QLatin1Char('x')));
        });
        QVERIFY(QFileInfo(StoredNotices::KeptFile(UserFolder())).size() < 100000);
        StoredNotices::BeginSession(UserFolder());
        QCOMPARE(StoredNotices::ShowKept(UserFolder()), 20);
        WAIT_COMPARE(m_shown.size(), 20);
        QVERIFY(m_shown.first().startsWith(QStringLiteral("notice 30 ")));
        QVERIFY(m_shown.last().startsWith(QStringLiteral("notice 49 ")));
        QCOMPARE(m_shown.last(), FromLastClose(m_shown.last().left(2000)));
    }

    // A tell deferred as it is (another handler's) runs from the loop, or
    // at the start of a close, when it is not lost either.
    void deferredTellsRunOnce()
    {
        int told = 0;
        StoredNotices::Defer([&told] { ++told; });
        QCOMPARE(told, 0);
        WAIT_COMPARE(told, 1);
        StoredNotices::Defer([&told] { ++told; });
        StoredNotices::BeginClose();
        QCOMPARE(told, 2);
        QCoreApplication::processEvents();
        QCOMPARE(told, 2);
    }
};

QTEST_GUILESS_MAIN(TestStoredNotices)
#include "tst_storednotices.moc"
