// Start-up figures: the real program on a run folder of its own, its administrator logging in by himself with
// every device of his list in one group, timed from its start until its main window runs (the first turn of its
// event loop, where the unattended quit ends it). The devices are on loopback addresses where nothing listens.
//
//   bench_startup [--rename] [devices ...]        (10 10000 40000 80000 by default)
//   bench_startup --term-at 1,3,6 [devices ...]    (40000 by default)
//   bench_startup --entities [devices]             (80000 by default)
//
// --rename: the devices' group is renamed as the window runs, right before the quit, so that the end writes the
// device list too. The end is timed from the window's close (the one a termination signal takes: every save, the
// threads stopped) to the process's end.
//
// The second form sends SIGTERM that many seconds after the program's first line, in the middle of its start, and
// times the program from the signal until its end step began and until it had ended.
//
// The third form starts the program on lists that use a document type's entities: the list of that many devices
// written plainly and with every device's name an entity of its own, and a list of one device whose name uses
// entities that fan out (twelve levels of ten references above an empty entity: 10^12 references that never grow
// the text) or grow exponentially (billion laughs), each timed from its start until its main window and its end;
// each must show its window within a minute and end with status 0.
//
// ORV3_BENCH_PROGRAM names another build of the program to start (an earlier one, to compare); the run folder's
// adapters are this build's.
//
// Fails when a start gives no figure: the program ended, or ran past the limit, before its main window; or, with
// --term-at, did not end with status 0.

#include "../benchdevicedata.h"
#include "../benchprogramfolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kGroupId = 2; // the group below the root, the next id after the root's
constexpr int kLimitMs = 600000;
constexpr int kEndLimitMs = 120000;
// A start on a hostile list that has not shown its window by then counts as hung.
constexpr int kEntitiesLimitMs = 60000;
// The first line the program writes once its loop has run: the quit of the unattended steps takes it through the
// close.
const char *const kWindowRan = "ORV3.0----CloseForSessionEnd";

bool WriteFile(const QString &path, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(content) == content.size();
}

QString LoadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2)
                                       : QStringLiteral("?");
}

// A run folder beside the built one: the program and the backup program copied (the program finds its folders
// from where it lies), the adapters and resources linked, the administrator's automatic log-in.
bool MakeRunFolder(const QString &root, int devices)
{
    if (!LayOutProgramFolder(root, qEnvironmentVariable("ORV3_RUN_DIR", QStringLiteral(ORV3_RUN_DIR_DEFAULT)),
                             qEnvironmentVariable("ORV3_BENCH_PROGRAM", QStringLiteral(ORV3_PROGRAM))))
        return false;
    if (!WriteFile(root + QStringLiteral("/User/Config.ini"),
                   "[Basic]\nTitle=Start bench\nLanguage=English\n[Login]\nUser=admin\nRemeberPW=true\n"
                   "AutoLogin=true\nPW=CBEEECD000105EA6\n")
        || !WriteFile(root + QStringLiteral("/User/admin/userinfo.xml"),
                      "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<Userinfo UserName=\"admin\" PicturePath=\"\" "
                      "UserPhone=\"\" UserPassword=\"CBEEECD000105EA6\" UserID=\"1\" UserType=\"1\" "
                      "UserPower=\"255\" />\n")) {
        std::fprintf(stderr, "cannot write the user's files\n");
        return false;
    }
    // Port 1 of a loopback address: nothing answers there, nothing leaves the machine.
    const std::string data = (root + QStringLiteral("/User/admin/data.xml")).toStdString();
    const bool written = WriteBenchDeviceData(data, devices, 2, [](DEVICE_INFO &d, int n) {
        const std::string address = "127." + std::to_string(1 + (n >> 16)) + "." + std::to_string((n >> 8) & 255)
                                    + "." + std::to_string(1 + (n & 255) % 254);
        DEVICE_INFO::SetText(d.Adress, sizeof d.Adress, address.c_str());
        DEVICE_INFO::SetText(d.DevName, sizeof d.DevName, ("Camera " + std::to_string(n)).c_str());
        d.Port = 1;
        d.TotalChannel = 4;
        d.DevType = 1;
        d.OrgID = kGroupId;
    });
    if (!written)
        std::fprintf(stderr, "cannot write data.xml\n");
    return written;
}

// Seconds from the start until the main window ran; negative when it never did. *endSeconds: from then until the
// program had ended (its close and exit), negative when it was killed; *status (when given): its exit status, -1
// for a crash or a kill.
double TimeStart(const QString &root, bool rename, QByteArray *errors, double *endSeconds, int *status = nullptr,
                 int limitMs = kLimitMs)
{
    QProcess program;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("ORV3_TIPS_AUTOCLOSE"), QStringLiteral("1"));
    e.insert(QStringLiteral("ORV3_BACKUP_PORT"), QStringLiteral("0"));
    for (const char *name : {"ARCHIVER3_PORT", "ORV3_SCREENSHOT", "ORV3_OPEN_VIDEO", "ORV3_WATCH_VIDEO",
                             "ORV3_RENAME_GROUP", "ORV3_SESSION_END_FILE"})
        e.remove(QString::fromLatin1(name));
    // The rename's step comes first, the quit's a millisecond later.
    e.insert(QStringLiteral("ORV3_QUIT_AFTER"), rename ? QStringLiteral("1,0") : QStringLiteral("0,0"));
    if (rename)
        e.insert(QStringLiteral("ORV3_RENAME_GROUP"), QStringLiteral("0,%1,Renamed").arg(kGroupId));
    program.setProcessEnvironment(e);
    program.setWorkingDirectory(root + QStringLiteral("/bin"));
    QElapsedTimer clock;
    clock.start();
    program.start(root + QStringLiteral("/bin/ORV3"), QStringList());
    if (!program.waitForStarted(30000)) {
        *errors = "the program did not start";
        return -1;
    }
    double seconds = -1;
    while (seconds < 0 && program.state() == QProcess::Running && clock.elapsed() < limitMs) {
        program.waitForReadyRead(50);
        *errors += program.readAllStandardError();
        if (errors->contains(kWindowRan))
            seconds = double(clock.elapsed()) / 1000.0;
    }
    *endSeconds = -1;
    if (status)
        *status = -1;
    if (seconds < 0 && program.state() == QProcess::Running) {
        program.kill();
        program.waitForFinished(10000);
        *errors += QByteArray("\nkilled after ") + QByteArray::number(limitMs / 1000) + " s";
        return -1;
    }
    // waitForFinished says false for a program that has already ended, as a short one does within a read's wait.
    if (program.state() == QProcess::NotRunning || program.waitForFinished(kEndLimitMs)) {
        *endSeconds = double(clock.elapsed()) / 1000.0;
        if (status && program.exitStatus() == QProcess::NormalExit)
            *status = program.exitCode();
    } else {
        program.kill();
        program.waitForFinished(10000);
    }
    *errors += program.readAllStandardError();
    if (seconds < 0 && errors->contains(kWindowRan)) // the line and the end read together
        seconds = *endSeconds;
    if (*endSeconds >= 0)
        *endSeconds -= seconds;
    return seconds;
}

// The lines that tell the end step began: the window's close, or the end of main when the start never built one.
bool EndBegan(const QByteArray &errors)
{
    return errors.contains(kWindowRan) || errors.contains("program end: stopping the program's threads");
}

// SIGTERM `afterMs` after the program's first line. Seconds from the signal until the end step began
// (*beganSeconds) and until the program had ended (returned; negative when it did not end with status 0 in time).
double TimeEndAfterSignal(const QString &root, int afterMs, QByteArray *errors, double *beganSeconds)
{
    QProcess program;
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    e.insert(QStringLiteral("ORV3_TIPS_AUTOCLOSE"), QStringLiteral("1"));
    e.insert(QStringLiteral("ORV3_BACKUP_PORT"), QStringLiteral("0"));
    for (const char *name : {"ARCHIVER3_PORT", "ORV3_SCREENSHOT", "ORV3_OPEN_VIDEO", "ORV3_WATCH_VIDEO",
                             "ORV3_RENAME_GROUP", "ORV3_SESSION_END_FILE", "ORV3_QUIT_AFTER"})
        e.remove(QString::fromLatin1(name));
    program.setProcessEnvironment(e);
    program.setWorkingDirectory(root + QStringLiteral("/bin"));
    program.start(root + QStringLiteral("/bin/ORV3"), QStringList());
    *beganSeconds = -1;
    if (!program.waitForStarted(30000)) {
        *errors = "the program did not start";
        return -1;
    }
    // The program's first line is its folder, written right after the signal handlers were put in place.
    const QByteArray firstLine = QFile::encodeName(root + QStringLiteral("/bin"));
    QElapsedTimer clock;
    clock.start();
    while (!errors->contains(firstLine) && program.state() == QProcess::Running && clock.elapsed() < kLimitMs) {
        program.waitForReadyRead(20);
        *errors += program.readAllStandardError();
    }
    clock.restart();
    while (clock.elapsed() < afterMs && program.state() == QProcess::Running) {
        program.waitForReadyRead(qBound(1, int(afterMs - clock.elapsed()), 20));
        *errors += program.readAllStandardError();
    }
    if (program.state() != QProcess::Running) {
        *errors += "\nended before the signal";
        return -1;
    }
    const int seen = errors->size();
    ::kill(pid_t(program.processId()), SIGTERM);
    clock.restart();
    while (*beganSeconds < 0 && program.state() == QProcess::Running && clock.elapsed() < kEndLimitMs) {
        program.waitForReadyRead(10);
        *errors += program.readAllStandardError();
        if (EndBegan(errors->mid(seen)))
            *beganSeconds = double(clock.elapsed()) / 1000.0;
    }
    const bool ended = program.state() == QProcess::NotRunning || program.waitForFinished(kEndLimitMs);
    const double endSeconds = double(clock.elapsed()) / 1000.0;
    *errors += program.readAllStandardError();
    if (*beganSeconds < 0 && EndBegan(errors->mid(seen))) // read together with the end
        *beganSeconds = endSeconds;
    if (!ended) {
        program.kill();
        program.waitForFinished(10000);
        return -1;
    }
    return program.exitStatus() == QProcess::NormalExit && program.exitCode() == 0 ? endSeconds : -1;
}

int BenchSignals(const std::vector<int> &counts, const std::vector<int> &momentsMs)
{
    int failures = 0;
    for (int n : counts) {
        for (int ms : momentsMs) {
            QTemporaryDir root;
            if (!root.isValid() || !MakeRunFolder(root.path(), n))
                return 1;
            const QString before = LoadAverage();
            QByteArray errors;
            double began = -1;
            const double ended = TimeEndAfterSignal(root.path(), ms, &errors, &began);
            if (ended < 0) {
                std::fprintf(stderr, "%d devices, SIGTERM %.1f s in: no end with status 0; the program wrote:\n%s\n", n,
                             ms / 1000.0, errors.right(3000).constData());
                ++failures;
                continue;
            }
            std::printf("%6d devices, SIGTERM %4.1f s into the start: end step began after %5.2f s, "
                        "ended after %5.2f s (load %s before, %s after)\n",
                        n, ms / 1000.0, began, ended, qPrintable(before), qPrintable(LoadAverage()));
            std::fflush(stdout);
        }
    }
    return failures == 0 ? 0 : 1;
}

// The list with a document type holding `subset` after its declaration, the first device's name followed by
// `use`.
QByteArray WithDocumentType(const QByteArray &list, const QByteArray &subset, const QByteArray &use = QByteArray())
{
    QByteArray out = list;
    const int name = out.indexOf("DevName=\"");
    if (!use.isEmpty() && name >= 0)
        out.insert(out.indexOf('"', name + 9), use);
    const int declarationEnd = out.indexOf("?>") + 2;
    return out.left(declarationEnd) + "\n<!DOCTYPE DeviceInfo [\n" + subset + "]>" + out.mid(declarationEnd);
}

// The list as written by MakeRunFolder with every device's name an entity of its own, declared in the document
// type.
QByteArray NamesAsEntities(const QByteArray &list)
{
    QByteArray subset;
    QByteArray out;
    int copied = 0;
    int names = 0;
    for (int at = list.indexOf("DevName=\""); at >= 0; at = list.indexOf("DevName=\"", at + 1)) {
        const int from = at + 9;
        const int end = list.indexOf('"', from);
        const QByteArray name = "d" + QByteArray::number(++names);
        subset += "<!ENTITY " + name + " \"" + list.mid(from, end - from) + "\">\n";
        out += list.mid(copied, from - copied) + "&" + name + ";";
        copied = end;
    }
    out += list.mid(copied);
    return WithDocumentType(out, subset);
}

// `levels` entities above `innermost`, each holding ten references to the one below.
QByteArray Nested(int levels, const QByteArray &innermost)
{
    QByteArray subset = "<!ENTITY e0 \"" + innermost + "\">\n";
    for (int level = 1; level <= levels; ++level)
        subset += "<!ENTITY e" + QByteArray::number(level) + " \""
                  + QByteArray("&e" + QByteArray::number(level - 1) + ";").repeated(10) + "\">\n";
    return subset;
}

int BenchEntities(int devices)
{
    struct Form
    {
        QString name;
        int devices;
        std::function<QByteArray(const QByteArray &)> shape;
    };
    const std::vector<Form> forms = {
        {QStringLiteral("%1 devices written plainly").arg(devices), devices, [](const QByteArray &l) { return l; }},
        {QStringLiteral("1 device written plainly"), 1, [](const QByteArray &l) { return l; }},
        {QStringLiteral("%1 devices, every name an entity").arg(devices), devices, NamesAsEntities},
        {QStringLiteral("1 device, 13 nested entities, the innermost empty"), 1,
         [](const QByteArray &l) { return WithDocumentType(l, Nested(12, ""), "&e12;"); }},
        {QStringLiteral("1 device, billion laughs"), 1,
         [](const QByteArray &l) { return WithDocumentType(l, Nested(9, "lol"), "&e9;"); }},
    };
    int failures = 0;
    for (const Form &form : forms) {
        QTemporaryDir root;
        if (!root.isValid() || !MakeRunFolder(root.path(), form.devices))
            return 1;
        const QString data = root.path() + QStringLiteral("/User/admin/data.xml");
        QFile plain(data);
        if (!plain.open(QIODevice::ReadOnly))
            return 1;
        const QByteArray list = form.shape(plain.readAll());
        plain.close();
        if (!WriteFile(data, list))
            return 1;
        const QString before = LoadAverage();
        QByteArray errors;
        double endSeconds = -1;
        int status = -1;
        const double seconds = TimeStart(root.path(), false, &errors, &endSeconds, &status, kEntitiesLimitMs);
        if (seconds < 0 || endSeconds < 0 || status != 0) {
            std::fprintf(stderr, "%s: no main window or no end with status 0 (status %d); the program wrote:\n%s\n",
                         qPrintable(form.name), status, errors.right(3000).constData());
            ++failures;
            continue;
        }
        std::printf("%-52s (%8d bytes): main window after %6.2f s, ended %5.2f s after it, status %d (load %s "
                    "before, %s after)\n",
                    qPrintable(form.name), int(list.size()), seconds, endSeconds, status, qPrintable(before),
                    qPrintable(LoadAverage()));
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    bool rename = false;
    std::vector<int> momentsMs;
    bool entities = false;
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--entities") == 0) {
            entities = true;
            continue;
        }
        if (qstrcmp(argv[i], "--rename") == 0) {
            rename = true;
            continue;
        }
        if (qstrcmp(argv[i], "--term-at") == 0 && i + 1 < argc) {
            for (const QString &seconds : QString::fromLatin1(argv[++i]).split(QLatin1Char(',')))
                momentsMs.push_back(int(seconds.toDouble() * 1000));
            continue;
        }
        counts.push_back(std::atoi(argv[i]));
    }
    if (entities)
        return BenchEntities(counts.empty() || counts.front() < 1 ? 80000 : counts.front());
    if (counts.empty())
        counts = momentsMs.empty() ? std::vector<int>{10, 10000, 40000, 80000} : std::vector<int>{40000};
    for (int n : counts) {
        if (n < 1) {
            std::fprintf(stderr, "usage: bench_startup [--rename] [devices ...] | --term-at seconds,... [devices ...]\n");
            return 2;
        }
    }
    for (int ms : momentsMs) {
        if (ms < 0) {
            std::fprintf(stderr, "usage: bench_startup [--rename] [devices ...] | --term-at seconds,... [devices ...]\n");
            return 2;
        }
    }
    if (!momentsMs.empty())
        return BenchSignals(counts, momentsMs);
    int failures = 0;
    for (int n : counts) {
        QTemporaryDir root;
        if (!root.isValid() || !MakeRunFolder(root.path(), n))
            return 1;
        const QString before = LoadAverage();
        QByteArray errors;
        double endSeconds = -1;
        const double seconds = TimeStart(root.path(), rename, &errors, &endSeconds);
        if (seconds < 0) {
            std::fprintf(stderr, "%d devices: no main window; the program wrote:\n%s\n", n,
                         errors.right(3000).constData());
            ++failures;
            continue;
        }
        if (rename && !errors.contains("unattended: group ")) {
            std::fprintf(stderr, "%d devices: the group was not renamed before the end\n", n);
            ++failures;
        }
        std::printf("%6d devices in one group%s: main window after %6.2f s, ended %s after it (load %s before, %s "
                    "after)\n",
                    n, rename ? " (renamed)" : "", seconds,
                    endSeconds >= 0 ? qPrintable(QString::number(endSeconds, 'f', 2) + QStringLiteral(" s"))
                                    : "not",
                    qPrintable(before), qPrintable(LoadAverage()));
        std::fflush(stdout);
    }
    return failures == 0 ? 0 : 1;
}
