// Runs the adapterprobe program against a plug-in and a devsim device and
// checks that it counted at least ten frames of the live stream. The probe
// stops as soon as ten frames (with one of each of wantedTypes) have come;
// its seconds argument is only the longest it listens, so a loaded machine
// makes it slower, not wrong.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <QtTest>

namespace SdkTestKit {

// Runs the checks inside the current test function; *output gets what the probe
// printed. Returns false when a check failed, so the caller returns at once.
inline bool ProbeCountsFrames(const QString &probePath, const QStringList &arguments, QString *output,
                              const QString &workingFolder = QString(), const QList<int> &wantedTypes = {})
{
    bool passed = false;
    [&]() {
        QProcess probe;
        if (!workingFolder.isEmpty())
            probe.setWorkingDirectory(workingFolder);
        QStringList types;
        for (int type : wantedTypes)
            types << QString::number(type);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("ADAPTERPROBE_UNTIL"),
                           QStringLiteral("10") + (types.isEmpty() ? QString() : QLatin1Char(':') + types.join(',')));
        probe.setProcessEnvironment(environment);
        probe.start(probePath, arguments);
        QVERIFY(probe.waitForFinished(120000));
        *output = QString::fromLocal8Bit(probe.readAllStandardOutput());
        QCOMPARE(probe.exitCode(), 0);
        QRegularExpressionMatch m = QRegularExpression("stream \\d+: (\\d+) frames").match(*output);
        QVERIFY2(m.hasMatch(), qPrintable(*output));
        QVERIFY2(m.captured(1).toInt() >= 10, qPrintable(*output));
        passed = true;
    }();
    return passed;
}

} // namespace SdkTestKit
