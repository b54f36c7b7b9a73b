// The debug output: traces of a kind only when asked for; from many threads at once, beside an adapter's own lines
// written in one call each, every line comes out whole, its text and its end together.
#include "debugout.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

// What the debug output writes while `write` runs: standard error taken into a file meanwhile.
template <typename Write>
QByteArray Written(Write write)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (saved < 0 || file < 0)
        return "no file";
    ::dup2(file, STDERR_FILENO);
    ::close(file);
    write();
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    QFile written(QFile::decodeName(path));
    return written.open(QIODevice::ReadOnly) ? written.readAll() : QByteArray("not read");
}

class TestDebugOut : public QObject
{
    Q_OBJECT
private slots:
    // A trace of a kind (a line per attempt, per pane) is written only when its kind is asked for; a line without
    // a kind always.
    void tracesOnlyWhenAskedFor_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("nothing asked for") << QString() << QByteArray("told\n");
        QTest::newRow("the logins asked for") << QStringLiteral("orv3.login.debug=true")
                                              << QByteArray("login attempt\ntold\n");
        QTest::newRow("every kind asked for") << QStringLiteral("orv3.*.debug=true")
                                              << QByteArray("login attempt\nsdk call\npane reset\ntold\n");
    }
    void tracesOnlyWhenAskedFor()
    {
        QFETCH(QString, rules);
        QFETCH(QByteArray, written);
        QLoggingCategory::setFilterRules(rules);
        const QByteArray out = Written([] {
            OutputDebugText(LoginLog(), "login attempt");
            OutputDebugText(SdkLog(), QStringLiteral("sdk call"));
            OutputDebugText(PaneLog(), "pane reset");
            OutputDebugText("told");
        });
        QLoggingCategory::setFilterRules(QString());
        QCOMPARE(out, written);
    }

    void linesFromManyThreadsStayWhole()
    {
        constexpr int kThreads = 8;
        constexpr int kLines = 5000;
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("stderr.txt")));
        std::fflush(stderr);
        const int saved = ::dup(STDERR_FILENO);
        const int file = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(saved >= 0 && file >= 0);
        QVERIFY(::dup2(file, STDERR_FILENO) >= 0);
        ::close(file);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([t] {
                char line[64];
                for (int i = 0; i < kLines; ++i) {
                    if (t % 2 == 0) {
                        std::snprintf(line, sizeof line, "ours %d %d", t, i);
                        OutputDebugText(line);
                    } else {
                        // As an adapter writes its own: the end of the line in the same call.
                        std::snprintf(line, sizeof line, "adapter %d %d\n", t, i);
                        std::fputs(line, stderr);
                    }
                }
            });
        for (std::thread &thread : threads)
            thread.join();
        std::fflush(stderr);
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);

        QFile written(QFile::decodeName(path));
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = written.readAll().split('\n');
        QCOMPARE(lines.size(), kThreads * kLines + 1);
        QVERIFY(lines.last().isEmpty());
        QVector<int> next(kThreads, 0);
        for (int n = 0; n + 1 < lines.size(); ++n) {
            const QList<QByteArray> words = lines.at(n).split(' ');
            bool ok = words.size() == 3;
            const int t = ok ? words.at(1).toInt(&ok) : -1;
            ok = ok && t >= 0 && t < kThreads && words.at(0) == (t % 2 == 0 ? "ours" : "adapter")
                && words.at(2) == QByteArray::number(next[t]);
            QVERIFY2(ok, qPrintable(QStringLiteral("line %1: \"%2\"").arg(n + 1).arg(QString::fromLatin1(lines.at(n)))));
            ++next[t];
        }
    }
};

QTEST_GUILESS_MAIN(TestDebugOut)
#include "tst_debugout.moc"
