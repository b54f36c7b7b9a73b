#include "storednotices.h"

#include "debugout.h"
#include "keptchanges.h"
#include "storedfile.h"
#include "xmlfilesave.h"
#include "core/initlanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <deque>
#include <mutex>

namespace {

const char kKeptName[] = "pendingnotices.json";
// A close keeps at most this many notices (the latest), each cut to this
// many characters: a file that says more is no more use to the user.
const int kMaxKept = 20;
const int kMaxKeptChars = 2000;
// A kept notice is the close's own words ("kept ... saved at the next
// start"): shown at a later start, after this start has taken in what it
// kept, it is followed by when it was told.
const char kLastCloseKey[] = "Tip.Told when the program last closed.";

struct State
{
    std::mutex mutex;
    std::deque<std::function<void()>> waiting;
    bool scheduled = false; // a drain is queued to the window's thread
    bool closing = false;
    QString keepFolder;
    StoredNotices::Shower shower;
    StoredNotices::Shower goodNewsShower;
    bool draining = false; // the window's thread only
    std::mutex keepMutex;  // one writer of the kept file at a time
};

State &S()
{
    static State state;
    return state;
}

QString OneLine(QString text)
{
    return text.replace(QLatin1Char('\n'), QLatin1String(" | "));
}

QStringList TextsOf(const QByteArray &json)
{
    QStringList texts;
    const QJsonArray list = QJsonDocument::fromJson(json).array();
    for (const QJsonValue &value : list) {
        if (value.isString() && !value.toString().isEmpty())
            texts << value.toString().left(kMaxKeptChars);
    }
    return texts;
}

// The kept notices: the file's, then those its disk refused at a close and
// were kept elsewhere (KeptChanges).
QStringList ReadKept(const QString &path)
{
    QFile file(path);
    QStringList texts;
    if (file.open(QIODevice::ReadOnly))
        texts = TextsOf(file.read(kMaxKept * kMaxKeptChars * 8));
    QByteArray elsewhere;
    if (KeptChanges::Read(path, &elsewhere)) {
        for (const QString &text : TextsOf(elsewhere.left(kMaxKept * kMaxKeptChars * 8))) {
            if (!texts.contains(text))
                texts << text;
        }
    }
    return texts.mid(qMax(0, texts.size() - kMaxKept));
}

// The notices into their file; where its disk refuses them, kept elsewhere
// until the next start can write them. False when neither took them.
bool WriteKept(const QString &path, const QStringList &texts)
{
    const QByteArray bytes = QJsonDocument(QJsonArray::fromStringList(texts)).toJson();
    const std::string file = QFile::encodeName(path).toStdString();
    if (SaveBytesAtomic(bytes.toStdString(), file)) {
        MakeOwnerOnly(file);
        KeptChanges::Drop(path);
        return true;
    }
    return KeptChanges::Keep(path, bytes);
}

// Written to the debug output now and kept for the next start.
void Keep(const QString &text)
{
    State &s = S();
    OutputDebugText(QStringLiteral("ORV3.0----notice kept for the next start: ") + OneLine(text));
    QString folder;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        folder = s.keepFolder;
    }
    if (folder.isEmpty() || !QDir(folder).exists())
        return;
    std::lock_guard<std::mutex> keeping(s.keepMutex);
    const QString path = StoredNotices::KeptFile(folder);
    QStringList texts = ReadKept(path);
    texts << text.left(kMaxKeptChars);
    texts = texts.mid(qMax(0, texts.size() - kMaxKept));
    if (!WriteKept(path, texts))
        OutputDebugText(QStringLiteral("ORV3.0----the notice could not be kept in %1 nor elsewhere").arg(path));
}

// A kept notice that has been shown leaves its file (the file goes with the last).
void DropKept(const QString &path, const QString &text)
{
    State &s = S();
    std::lock_guard<std::mutex> keeping(s.keepMutex);
    QStringList texts = ReadKept(path);
    texts.removeOne(text.left(kMaxKeptChars));
    if (texts.isEmpty()) {
        KeptChanges::Drop(path);
        if (QFileInfo::exists(path) && !QFile::remove(path))
            OutputDebugText(QStringLiteral("ORV3.0----kept notices could not be removed: %1").arg(path));
        return;
    }
    if (!WriteKept(path, texts))
        OutputDebugText(QStringLiteral("ORV3.0----kept notices could not be rewritten: %1").arg(path));
}

void Show(const QString &text, bool good = false)
{
    State &s = S();
    StoredNotices::Shower shower;
    bool closing = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        closing = s.closing;
        shower = good && s.goodNewsShower ? s.goodNewsShower : s.shower;
    }
    if (closing)
        Keep(text);
    else if (shower)
        shower(text);
    else
        OutputDebugText(OneLine(text));
}

// On the window's thread, from its event loop: one tell after the other. A
// tell's box runs a loop of its own; a drain asked meanwhile leaves the
// later tells to this one.
void Drain()
{
    State &s = S();
    if (s.draining)
        return;
    s.draining = true;
    for (;;) {
        std::function<void()> tell;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            if (s.waiting.empty()) {
                s.scheduled = false;
                break;
            }
            tell = std::move(s.waiting.front());
            s.waiting.pop_front();
        }
        tell();
    }
    s.draining = false;
}

} // namespace

namespace StoredNotices {

void SetShower(Shower shower)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().shower = std::move(shower);
}

void SetGoodNewsShower(Shower shower)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().goodNewsShower = std::move(shower);
}

void PostWhileTrue(const QString &text, std::function<bool()> stillTrue, std::function<void()> shown, bool good)
{
    auto tell = [text, stillTrue, shown, good] {
        if (stillTrue && !stillTrue()) {
            OutputDebugText(QStringLiteral("ORV3.0----notice no longer true, not shown: ") + OneLine(text));
            return;
        }
        Show(text, good);
        if (shown)
            shown();
    };
    if (!QCoreApplication::instance()) {
        tell();
        return;
    }
    Defer(tell);
}

void Post(const QString &text)
{
    if (!QCoreApplication::instance()) {
        Show(text);
        return;
    }
    Defer([text] { Show(text); });
}

void Defer(std::function<void()> tell)
{
    State &s = S();
    QCoreApplication *app = QCoreApplication::instance();
    bool queued = false;
    bool schedule = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (!s.closing && app) {
            s.waiting.push_back(std::move(tell));
            queued = true;
            schedule = !s.scheduled;
            s.scheduled = true;
        }
    }
    if (schedule)
        QMetaObject::invokeMethod(app, &Drain, Qt::QueuedConnection);
    // During a close (or without an application) it is told now, and its
    // notices are kept.
    if (!queued)
        tell();
}

int Waiting()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return int(S().waiting.size());
}

void SetKeepFolder(const QString &folder)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().keepFolder = folder;
}

void BeginSession(const QString &keepFolder)
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().closing = false;
    S().keepFolder = keepFolder;
}

QString KeptFile(const QString &folder)
{
    return QDir(folder).filePath(QLatin1String(kKeptName));
}

void BeginClose()
{
    State &s = S();
    std::deque<std::function<void()>> waiting;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (s.closing)
            return;
        s.closing = true;
        waiting.swap(s.waiting);
    }
    for (auto &tell : waiting)
        tell();
}

bool Closing()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().closing;
}

int ShowKept(const QString &folder)
{
    if (folder.isEmpty())
        return 0;
    const QString path = KeptFile(folder);
    if (!QFileInfo::exists(path) && !KeptChanges::Has(path))
        return 0;
    const QStringList texts = ReadKept(path);
    // What a close kept elsewhere goes into the file now where it can.
    if (KeptChanges::Has(path)) {
        std::lock_guard<std::mutex> keeping(S().keepMutex);
        WriteKept(path, texts);
    }
    // Each leaves the file once it has been shown: whatever ends the program before (a close, the start's
    // deadline, a kill), the rest stay for the next start. A close keeps nothing twice: what it finds waiting
    // here is in the file still.
    for (const QString &text : texts)
        Defer([path, text] {
            if (Closing())
                return;
            Show(text + QLatin1String("\n\n") + CInitLanguage::Translate(QLatin1String(kLastCloseKey)));
            DropKept(path, text);
        });
    return texts.size();
}

void Seen(const QString &text)
{
    QString folder;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        folder = S().keepFolder;
    }
    const QString path = KeptFile(folder);
    if (!folder.isEmpty() && (QFileInfo::exists(path) || KeptChanges::Has(path)))
        DropKept(path, text);
}

void Reset()
{
    std::lock_guard<std::mutex> lock(S().mutex);
    S().waiting.clear();
    S().scheduled = false;
    S().closing = false;
    S().keepFolder.clear();
}

} // namespace StoredNotices
