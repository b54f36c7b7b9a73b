// bench_twocopies [--rounds=N] [--bound=S] [--refusing=0|1]
//
// Two operators on one device list, in the real program: two copies of ORV3 (offscreen, each from a program folder
// of its own beside the other, bin and bin2, so both take the one User folder above them; no backup program; the
// administrator logged in by himself) driven through the program's unattended device edits (ORV3_DEVICE_EDITS), as
// the Devices page does them. The list starts with a group and a device for each copy.
// Each of --rounds rounds (10), both copies at the same moment: each adds a group; once both groups are on disk (a
// group is written at the save thread's 30th tick, so up to half a minute) each adds a device into its group, by the
// id the list on disk gives it, renames its device and renames its group, at the same moment. Then no copy edits anything: the bench reads data.xml every 20 ms and asks each copy
// what its device tree shows, until data.xml and both trees hold every change of both copies, every round so far
// (a change lost or reverted shows), or --bound seconds (60) pass. Per round: when each copy's changes were on disk,
// from the end of the edits, and how long after that the other copy showed them (it made no save of its own
// meanwhile); whether data.xml and each tree were whole; the `data.xml.theirs-*` copies made and the boxes either copy
// showed (nothing failed and nothing conflicted: none is right).
// Last (--refusing 1): the User folder made to refuse (read-only for an ordinary user, immutable for root), each copy
// adds a device and renames its own device and group, both end on a TERM at the same moment; the folder then lets
// writes again, copy 1 starts alone and must show, and hold on disk, every change of both. The boxes of the close
// and of the next start are printed.
// ORV3_BENCH_PROGRAM names another build of the program to run (the adapters are ORV3_RUN_DIR's).
// Figures to the standard output; status 1 when it measured nothing (a copy did not start or no round ended) or a
// change of either copy was lost.
#include "twocopiesrun.h"
#include "twocopiesstate.h"

#include "../benchprogramfolder.h"
#include "lockfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr int kCopies = 2;
constexpr int kStartBoundMs = 120000;
constexpr int kStepBoundMs = 30000;
constexpr int kEndBoundMs = 30000;
constexpr int kPollMs = 20;

struct Options
{
    int rounds = 10;
    int boundS = 60;
    int refusing = 1;
};

bool ParseOptions(int argc, char **argv, Options *o)
{
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        bool number = false;
        const int n = arg.section(QLatin1Char('='), 1).toInt(&number);
        const QString key = arg.section(QLatin1Char('='), 0, 0);
        int *target = key == QLatin1String("--rounds") ? &o->rounds
                      : key == QLatin1String("--bound") ? &o->boundS
                      : key == QLatin1String("--refusing") ? &o->refusing
                                                           : nullptr;
        if (!target || !number || n < 0) {
            std::fprintf(stderr, "bench_twocopies: bad argument %s\nusage: bench_twocopies [--rounds=N] [--bound=S] "
                                 "[--refusing=0|1]\n",
                         argv[i]);
            return false;
        }
        *target = n;
    }
    return true;
}

// A second program folder beside the first: the program and the backup program copied, the adapters linked.
bool LayOutSecondFolder(const QString &root, const QString &bin)
{
    const QString run = qEnvironmentVariable("ORV3_RUN_DIR", QStringLiteral(ORV3_RUN_DIR_DEFAULT));
    const QString to = root + QLatin1Char('/') + bin;
    return QDir().mkpath(to) && QFile::copy(root + QStringLiteral("/bin/ORV3"), to + QStringLiteral("/ORV3"))
           && QFile::copy(run + QStringLiteral("/bin/Archiver3"), to + QStringLiteral("/Archiver3"))
           && QFile::link(run + QStringLiteral("/bin/SDK"), to + QStringLiteral("/SDK"));
}

bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

// The administrator logs in by himself; the list holds a group and a device for each copy (nothing listens at
// their addresses: their logins are refused at once).
bool WriteUserFolder(const QString &root)
{
    const QByteArray data =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"3\" />\n<DeviceInfo>\n"
        "    <Device ID=\"1\" bIp=\"0\" MAC=\"\" DevName=\"B1\" Adress=\"127.78.1.1\" Port=\"37777\" "
        "UserName=\"admin\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" "
        "DevType=\"1\" OrgID=\"1\" />\n"
        "    <Device ID=\"2\" bIp=\"0\" MAC=\"\" DevName=\"B2\" Adress=\"127.78.2.1\" Port=\"37777\" "
        "UserName=\"admin\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" "
        "DevType=\"1\" OrgID=\"2\" />\n"
        "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
        "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"Z1\" />\n        <Org ID=\"2\" OrgID=\"0\" OrgName=\"Z2\" />\n"
        "    </Org>\n</OrgInfo>\n";
    return WriteFile(root + QStringLiteral("/User/Config.ini"),
                     "[Basic]\nTitle=Two copies bench\nLanguage=English\n[Login]\nUser=admin\nRemeberPW=true\n"
                     "AutoLogin=true\nPW=CBEEECD000105EA6\n")
           && WriteFile(root + QStringLiteral("/User/admin/userinfo.xml"),
                        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                        "UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" "
                        "UserPower=\"255\" />\n")
           && WriteFile(root + QStringLiteral("/User/admin/Config.ini"), "[Basic]\nRecoverPreview=false\n")
           && WriteFile(root + QStringLiteral("/User/admin/data.xml"), data);
}

QStringList Aside(const QString &admin)
{
    return QDir(admin).entryList({QStringLiteral("data.xml.theirs-*")}, QDir::Files);
}

int CountFiles(const QString &folder)
{
    int n = 0;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++n;
    }
    return n;
}

QString Ms(qint64 ms)
{
    return ms < 0 ? QStringLiteral("never") : QStringLiteral("%1 ms").arg(ms);
}

// What a copy says it did with edits handed over when its output was `from` long; false with the reason.
bool WaitForTold(CTwoCopiesRun &copy, qint64 from, const QStringList &told, QString *why)
{
    for (const QString &line : told) {
        const QString result = copy.WaitForLine(QStringLiteral("unattended: ") + line, from, &from, kStepBoundMs);
        if (result.isEmpty() || result.startsWith(QLatin1String("not"))) {
            *why = copy.Name() + QStringLiteral(": ")
                   + (result.isEmpty() ? QStringLiteral("no answer to ") : QStringLiteral("refused: ")) + line;
            return false;
        }
    }
    return true;
}

// The lines copy c's changes of round r make.
QList<QByteArray> RoundLines(int c, int r)
{
    const QByteArray n = QByteArray::number(c) + 'r' + QByteArray::number(r);
    return {"group\tRoot\tG" + n, "device\tG" + n + "\tD" + n, "group\tRoot\tZ" + n, "device\tZ" + n + "\tB" + n};
}

bool Holds(const QSet<QByteArray> &lines, const QList<QByteArray> &wanted)
{
    return std::all_of(wanted.begin(), wanted.end(), [&lines](const QByteArray &l) { return lines.contains(l); });
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!ParseOptions(argc, argv, &o))
        return 2;
    QCoreApplication app(argc, argv);
    QTemporaryDir root(QDir::tempPath() + QStringLiteral("/orv3-twocopies-XXXXXX"));
    const QString run = qEnvironmentVariable("ORV3_RUN_DIR", QStringLiteral(ORV3_RUN_DIR_DEFAULT));
    if (!root.isValid()
        || !LayOutProgramFolder(root.path(), run, qEnvironmentVariable("ORV3_BENCH_PROGRAM", QStringLiteral(ORV3_PROGRAM)))
        || !LayOutSecondFolder(root.path(), QStringLiteral("bin2")) || !WriteUserFolder(root.path())) {
        std::printf("FAILED: the run folder could not be laid out\n");
        return 1;
    }
    const QString admin = root.path() + QStringLiteral("/User/admin");
    const QString dataXml = admin + QStringLiteral("/data.xml");
    const QString stateHome = root.path() + QStringLiteral("/state");
    QDir().mkpath(stateHome);
    std::printf("machine: %d logical CPUs; %d copies on one User folder, %d rounds, bound %d s, a refusing close: %s\n",
                QThread::idealThreadCount(), kCopies, o.rounds, o.boundS, o.refusing ? "yes" : "no");
    std::fflush(stdout);

    std::vector<std::unique_ptr<CTwoCopiesRun>> copies;
    TwoCopiesState expected;
    for (int c = 1; c <= kCopies; ++c) {
        copies.emplace_back(new CTwoCopiesRun(root.path(), c == 1 ? QStringLiteral("bin") : QStringLiteral("bin%1").arg(c),
                                              QStringLiteral("copy %1").arg(c)));
        expected.AddGroup(QStringLiteral("zone%1").arg(c), QStringLiteral("Z%1").arg(c));
        expected.AddDevice(QStringLiteral("base%1").arg(c), QStringLiteral("B%1").arg(c), QStringLiteral("zone%1").arg(c));
    }
    QElapsedTimer clock;
    clock.start();
    for (auto &copy : copies) {
        QSet<QByteArray> tree;
        if (!copy->Start(stateHome) || !copy->Tree(&tree, kStartBoundMs)) {
            std::printf("FAILED: %s did not start (its window's tree never told)\n%s\n", qPrintable(copy->Name()),
                        copy->Output().right(3000).constData());
            return 1;
        }
        std::printf("%s: its window up %.1f s from the bench's start\n", qPrintable(copy->Name()), clock.elapsed() / 1000.0);
    }
    std::fflush(stdout);

    int measuredRounds = 0;
    int wholeRounds = 0;
    int asideTotal = 0;
    bool lost = false;
    std::vector<qint64> delays;
    for (int r = 1; r <= o.rounds && !lost; ++r) {
        // Groups first: the device goes into its copy's new group, chosen once both groups are on disk (as a user
        // opens the Devices page's add after adding the group): a group both copies added under one id is moved to a
        // fresh id by the later save, which the earlier id no longer names.
        QString why;
        std::vector<qint64> roundFrom(kCopies, 0);
        for (int c = 1; c <= kCopies; ++c)
            roundFrom[c - 1] = copies[c - 1]->OutputSize();
        std::vector<int> groupIds(kCopies, 0);
        for (int c = 1; c <= kCopies; ++c) {
            const QString g = QStringLiteral("G%1r%2").arg(c).arg(r);
            if (!copies[c - 1]->Edit("group " + g.toUtf8() + " 0\n", kStepBoundMs))
                why = copies[c - 1]->Name() + QStringLiteral(": its edits were not taken");
        }
        for (int c = 1; c <= kCopies && why.isEmpty(); ++c) {
            qint64 next = 0;
            const QString id = copies[c - 1]->WaitForLine(QStringLiteral("unattended: group G%1r%2 added as (\\d+)").arg(c).arg(r), 0,
                                                          &next, kStepBoundMs);
            if (id.toInt() <= 0)
                why = copies[c - 1]->Name() + QStringLiteral(": the group was not added");
        }
        QElapsedTimer settle;
        settle.start();
        while (why.isEmpty()) {
            for (int c = 1; c <= kCopies; ++c)
                groupIds[c - 1] = TwoCopiesState::GroupId(dataXml, QStringLiteral("G%1r%2").arg(c).arg(r));
            if (std::all_of(groupIds.begin(), groupIds.end(), [](int id) { return id > 0; }))
                break;
            if (settle.elapsed() > qint64(o.boundS) * 1000)
                why = QStringLiteral("the new groups were not both on disk within the bound");
            QThread::msleep(kPollMs);
        }
        // Then, at the same moment, each adds its device, renames its own device and its own group.
        std::vector<QByteArray> lines(kCopies);
        std::vector<QStringList> told(kCopies);
        for (int c = 1; c <= kCopies && why.isEmpty(); ++c) {
            const QString d = QStringLiteral("D%1r%2").arg(c).arg(r);
            const QString g = QStringLiteral("G%1r%2").arg(c).arg(r);
            lines[c - 1] = "add " + d.toUtf8() + " 127.78." + QByteArray::number(c) + '.' + QByteArray::number(r + 1)
                           + " 37777 0 " + QByteArray::number(groupIds[c - 1]) + " admin - 0\nrename "
                           + QByteArray::number(c) + " B" + QByteArray::number(c) + 'r' + QByteArray::number(r)
                           + "\nrename-group " + QByteArray::number(c) + " Z" + QByteArray::number(c) + 'r'
                           + QByteArray::number(r) + '\n';
            told[c - 1] << QStringLiteral("device %1 (added|not)").arg(d) << QStringLiteral("device %1 (renamed|not)").arg(c)
                        << QStringLiteral("group %1 (renamed|not)").arg(c);
            expected.AddGroup(g, g);
            expected.AddDevice(d, d, g);
            expected.RenameDevice(QStringLiteral("base%1").arg(c), QStringLiteral("B%1r%2").arg(c).arg(r));
            expected.RenameGroup(QStringLiteral("zone%1").arg(c), QStringLiteral("Z%1r%2").arg(c).arg(r));
        }
        std::vector<qint64> from(kCopies, 0);
        for (int c = 1; c <= kCopies && why.isEmpty(); ++c) {
            from[c - 1] = copies[c - 1]->OutputSize();
            if (!copies[c - 1]->Edit(lines[c - 1], kStepBoundMs))
                why = copies[c - 1]->Name() + QStringLiteral(": its edits were not taken");
        }
        for (int c = 1; c <= kCopies && why.isEmpty(); ++c)
            WaitForTold(*copies[c - 1], from[c - 1], told[c - 1], &why);
        if (!why.isEmpty()) {
            std::printf("round %d: FAILED: %s\n", r, qPrintable(why));
            lost = true;
            break;
        }
        // Nothing more is edited: each copy must take the other's changes from the file by itself.
        QElapsedTimer t;
        t.start();
        std::vector<qint64> saved(kCopies, -1), shown(kCopies, -1);
        std::vector<bool> treeWhole(kCopies, false);
        bool diskWhole = false;
        while (t.elapsed() < qint64(o.boundS) * 1000) {
            const QSet<QByteArray> disk = TwoCopiesState::ReadList(dataXml);
            for (int c = 1; c <= kCopies; ++c)
                if (saved[c - 1] < 0 && Holds(disk, RoundLines(c, r)))
                    saved[c - 1] = t.elapsed();
            diskWhole = disk == expected.Lines();
            for (int k = 1; k <= kCopies; ++k) {
                QSet<QByteArray> tree;
                if (!copies[k - 1]->PollTree(&tree))
                    continue;
                treeWhole[k - 1] = tree == expected.Lines();
                for (int c = 1; c <= kCopies; ++c)
                    if (c != k && shown[c - 1] < 0 && saved[c - 1] >= 0 && Holds(tree, RoundLines(c, r)))
                        shown[c - 1] = t.elapsed();
            }
            if (diskWhole && std::all_of(treeWhole.begin(), treeWhole.end(), [](bool b) { return b; })
                && std::all_of(shown.begin(), shown.end(), [](qint64 s) { return s >= 0; }))
                break;
            QThread::msleep(kPollMs);
        }
        const int aside = Aside(admin).size() - asideTotal;
        asideTotal += aside;
        // Nothing failed and nothing conflicted: no box has anything to say.
        QStringList boxes;
        for (int c = 1; c <= kCopies; ++c)
            for (const QString &box : copies[c - 1]->Boxes(roundFrom[c - 1]))
                boxes << QStringLiteral("copy %1: %2").arg(c).arg(box);
        const bool whole = diskWhole && aside == 0 && boxes.isEmpty()
                           && std::all_of(treeWhole.begin(), treeWhole.end(), [](bool b) { return b; });
        std::printf("round %2d:", r);
        for (int c = 1; c <= kCopies; ++c) {
            const int other = c % kCopies + 1;
            const qint64 delay = saved[c - 1] >= 0 && shown[c - 1] >= 0 ? shown[c - 1] - saved[c - 1] : -1;
            if (delay >= 0)
                delays.push_back(delay);
            std::printf(" copy %d's on disk %s after the edits, shown by copy %d %s after;", c,
                        qPrintable(Ms(saved[c - 1])), other, qPrintable(Ms(delay)));
        }
        std::printf(" data.xml %s, trees %s/%s, %d .theirs- copies, %d boxes\n", diskWhole ? "whole" : "NOT WHOLE",
                    treeWhole[0] ? "whole" : "NOT WHOLE", treeWhole[1] ? "whole" : "NOT WHOLE", aside,
                    int(boxes.size()));
        for (const QString &box : boxes)
            std::printf("  a box: %s\n", qPrintable(box));
        if (!diskWhole)
            std::printf("  data.xml lacks: %s\n  data.xml has besides: %s\n",
                        qPrintable(expected.Missing(TwoCopiesState::ReadList(dataXml))),
                        qPrintable(expected.Extra(TwoCopiesState::ReadList(dataXml))));
        for (int k = 1; k <= kCopies; ++k) {
            QSet<QByteArray> tree;
            if (!treeWhole[k - 1] && copies[k - 1]->Tree(&tree, kStepBoundMs))
                std::printf("  copy %d's tree lacks: %s\n  copy %d's tree shows besides: %s\n", k,
                            qPrintable(expected.Missing(tree)), k, qPrintable(expected.Extra(tree)));
        }
        std::fflush(stdout);
        ++measuredRounds;
        if (whole)
            ++wholeRounds;
        else
            lost = true;
    }

    bool restartWhole = !o.refusing;
    if (o.refusing && !lost) {
        std::printf("last: the User folder refuses; each copy adds a device, renames its device and its group, and "
                    "both end on a TERM\n");
        if (!LockFolder(admin, true)) {
            std::printf("FAILED: the User folder could not be made to refuse here\n");
            return 1;
        }
        QString why;
        std::vector<qint64> from(kCopies, 0);
        for (int c = 1; c <= kCopies && why.isEmpty(); ++c) {
            const QByteArray n = QByteArray::number(c);
            from[c - 1] = copies[c - 1]->OutputSize();
            if (!copies[c - 1]->Edit("add L" + n + " 127.78." + n + ".200 37777 0 " + n + " admin - 0\nrename " + n
                                         + " F" + n + "\nrename-group " + n + " Y" + n + '\n',
                                     kStepBoundMs))
                why = copies[c - 1]->Name() + QStringLiteral(": its edits were not taken");
            expected.AddDevice(QStringLiteral("L%1").arg(c), QStringLiteral("L%1").arg(c), QStringLiteral("zone%1").arg(c));
            expected.RenameDevice(QStringLiteral("base%1").arg(c), QStringLiteral("F%1").arg(c));
            expected.RenameGroup(QStringLiteral("zone%1").arg(c), QStringLiteral("Y%1").arg(c));
        }
        for (int c = 1; c <= kCopies && why.isEmpty(); ++c)
            WaitForTold(*copies[c - 1], from[c - 1],
                     {QStringLiteral("device L%1 (added|not)").arg(c), QStringLiteral("device %1 (renamed|not)").arg(c),
                      QStringLiteral("group %1 (renamed|not)").arg(c)},
                     &why);
        // Their saves meet the refusing folder before the end.
        QThread::msleep(2000);
        std::vector<qint64> took(kCopies, -1);
        std::vector<bool> ended(kCopies, false);
        for (auto &copy : copies)
            copy->SignalEnd();
        for (int c = 1; c <= kCopies; ++c)
            ended[c - 1] = copies[c - 1]->WaitForEnd(kEndBoundMs, &took[c - 1]);
        LockFolder(admin, false);
        for (int c = 1; c <= kCopies; ++c) {
            std::printf("  copy %d: %s in %s, %s\n", c, ended[c - 1] ? "ended" : "NOT ENDED (killed)",
                        qPrintable(Ms(took[c - 1])), qPrintable(copies[c - 1]->EndText()));
            for (const QString &box : copies[c - 1]->Boxes(from[c - 1]))
                std::printf("    its box: %s\n", qPrintable(box));
        }
        std::printf("  kept in the state folder: %d files; data.xml .theirs- copies: %d\n", CountFiles(stateHome),
                    int(Aside(admin).size()));
        if (!why.isEmpty())
            std::printf("  FAILED: %s\n", qPrintable(why));
        // The next start of one copy takes every change of both.
        QElapsedTimer t;
        t.start();
        QSet<QByteArray> tree;
        bool diskWhole = false;
        bool treeWhole = false;
        const qint64 restartFrom = copies[0]->OutputSize();
        if (why.isEmpty() && copies[0]->Start(stateHome)) {
            while (t.elapsed() < kStartBoundMs && !(diskWhole && treeWhole)) {
                diskWhole = TwoCopiesState::ReadList(dataXml) == expected.Lines();
                if (copies[0]->PollTree(&tree))
                    treeWhole = tree == expected.Lines();
                if (!copies[0]->Running())
                    break;
                QThread::msleep(kPollMs);
            }
        }
        std::printf("  the next start of copy 1: data.xml %s, its tree %s (%.1f s from its start); kept files left: "
                    "%d\n",
                    diskWhole ? "whole" : "NOT WHOLE", treeWhole ? "whole" : "NOT WHOLE", t.elapsed() / 1000.0,
                    CountFiles(stateHome));
        if (!diskWhole)
            std::printf("  data.xml lacks: %s\n  data.xml has besides: %s\n",
                        qPrintable(expected.Missing(TwoCopiesState::ReadList(dataXml))),
                        qPrintable(expected.Extra(TwoCopiesState::ReadList(dataXml))));
        if (!treeWhole)
            std::printf("  its tree lacks: %s\n  its tree shows besides: %s\n", qPrintable(expected.Missing(tree)),
                        qPrintable(expected.Extra(tree)));
        for (const QString &box : copies[0]->Boxes(restartFrom))
            std::printf("    its box: %s\n", qPrintable(box));
        restartWhole = diskWhole && treeWhole;
        qint64 endMs = 0;
        if (copies[0]->Running()) {
            const bool end = copies[0]->Terminate(kEndBoundMs, &endMs);
            std::printf("  copy 1 %s in %s, %s\n", end ? "ended" : "NOT ENDED (killed)", qPrintable(Ms(endMs)),
                        qPrintable(copies[0]->EndText()));
        }
    }
    for (auto &copy : copies)
        if (copy->Running()) {
            qint64 ms = 0;
            copy->Terminate(kEndBoundMs, &ms);
        }

    std::sort(delays.begin(), delays.end());
    if (!delays.empty())
        std::printf("shown by the other copy after the save: median %lld ms, slowest %lld ms, over %d changes\n",
                    static_cast<long long>(delays[delays.size() / 2]), static_cast<long long>(delays.back()),
                    int(delays.size()));
    std::printf("rounds whole: %d of %d measured; .theirs- copies in all: %d; the close on a refusing disk: %s\n",
                wholeRounds, measuredRounds, asideTotal,
                o.refusing ? (restartWhole ? "nothing lost" : "LOST") : "not run");
    const bool measured = measuredRounds > 0;
    const bool ok = measured && wholeRounds == measuredRounds && restartWhole;
    std::printf("%s\n", !measured ? "FAILED: nothing measured" : ok ? "ok" : "FAILED: a change was lost or not shown");
    std::fflush(stdout);
    return ok ? 0 : 1;
}
