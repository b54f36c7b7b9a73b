// Checks that a plug-in's dynamic symbol table holds exactly the common Kovo
// exports: nothing missing, nothing extra leaking out of the adapter.
#pragma once

#include "kovointerface.h"

#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QtTest>

namespace SdkTestKit {

// Runs the checks inside the current test function. Returns true only when
// they ran and passed; false when nm is missing (the test is then skipped) or
// a check failed, so the caller returns at once.
inline bool CheckCommonExports(const QString &plugin)
{
    bool passed = false;
    [&plugin, &passed]() {
        const QString nm = QStandardPaths::findExecutable("nm");
        if (nm.isEmpty())
            QSKIP("nm is not installed");
        QProcess proc;
        proc.start(nm, {"-D", "--defined-only", plugin});
        QVERIFY(proc.waitForFinished(60000));
        QCOMPARE(proc.exitCode(), 0);
        QSet<QString> exported;
        for (const QByteArray &line : proc.readAllStandardOutput().split('\n')) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            if (parts.size() == 3)
                exported.insert(QString::fromLatin1(parts[2]));
        }
        const char *names[] = {KOVO_EXPORT_NAMES};
        QSet<QString> expected;
        for (int i = 0; i < KOVO_COMMON_EXPORT_COUNT; ++i)
            expected.insert(QString::fromLatin1(names[i]));
        QCOMPARE(KOVO_COMMON_EXPORT_COUNT, 27);
        QCOMPARE(expected.size(), 27);
        QCOMPARE(exported - expected, QSet<QString>());
        QCOMPARE(expected - exported, QSet<QString>());
        passed = true;
    }();
    return passed;
}

} // namespace SdkTestKit
