// Stored-text figures: how many names a device list read through the device
// store shows otherwise than they were written. For each code page (CP936,
// CP950, CP932, CP949, CP1252, CP1251) names are made of random letters of
// the code page (every letter it writes, found by decoding its bytes and
// byte pairs) and of real words (Chinese, Japanese, Korean, accented Latin,
// Cyrillic, several in one name too), and written as data.xml files that
// name no encoding: pure code page, pure UTF-8, and half of each mixed in
// one file. Each file is loaded under that code page; the share of names
// misread on each side is printed.
//
//   bench_storedtext [names per file] [seed]
//
// Beside them: names of words with a sign that is no letter either way
// ("Ausgang Straße n°85", "Склад №5") in each encoding and half of each in
// one file; and files of ASCII names with one name of one letter (Б, Я, É,
// 东...), in UTF-8 as the program saves it (marked) and in the code page as
// an old file holds it, each read as written. Then the time to read a device list
// with one long value of a code-page character whose trail byte is ASCII
// followed by UTF-8 (Shift-JIS 83 5c c3 a9 c3 a9, GBK 81 40 c3 a9 c3 a9,
// repeated) or of UTF-8 the code page reads too (c3 a9, 33 c2 b0),
// against a value of ASCII of the same size; one value of 40,000, 80,000
// and 160,000 words whose UTF-8 the code page reads as a letter ("n°2",
// "Halle ß"); and files of 100,000 names.
//
// BENCH_PAGE=CP1251 reads that code page only; BENCH_EXAMPLES=n prints n
// more misread names per file; BENCH_NO_TIMES=1 leaves out the read times,
// BENCH_ONLY_TIMES=1 measures those alone; BENCH_LONG_KB=6,24 sets the
// sizes of the long value (KB).
//
// Targets: pure files 0 misread; mixed files at most 0.1 % of the
// code-page names and 1 % of the UTF-8 names; no one-letter name misread;
// a long value's processor time growing no faster than its size (per KB at
// most twice the smallest's, measured in the same run, with that of ASCII
// of its size read beside it for room).
// It fails (exit 1) when it measured nothing.

#include "benchcorpora.h"
#include "benchpatterns.h"
#include "benchsigns.h"
#include "benchwords.h"
#include "codepage.h"
#include "data/xmldeviceinfo.h"
#include "storemark.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <ctime>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Corpus
{
    const char *kind;
    bool mixed;
    // Whether the file is held to the targets. A one-byte code page's
    // random names with ASCII letters among them, beside UTF-8 names, are
    // not: their bytes are often those of a UTF-8 name of one accented
    // letter among ASCII ones ("jГІ" in CP1251 is the UTF-8 of "jò"),
    // which the reading rightly takes for that name.
    bool target;
    std::vector<Name> names;
};

struct Misread
{
    int codePage = 0;
    int codePageOf = 0;
    int utf8 = 0;
    int utf8Of = 0;
    QStringList examples;
};

// The file loaded through the device store under the code page: the names
// read otherwise than written, on each side.
bool Measure(const QString &path, const std::vector<Name> &names, Misread *misread)
{
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    if (store.Load(QFile::encodeName(path).constData()) != 0)
        return false;
    std::vector<GroupEntry> groups;
    store.GetChildGroups(0, &groups, false);
    if (groups.size() != names.size())
        return false;
    for (const GroupEntry &group : groups) {
        const Name &name = names.at(size_t(group.ID) - 1);
        const QString read = QString::fromUtf8(group.Name);
        (name.codePage ? misread->codePageOf : misread->utf8Of)++;
        if (read == name.text)
            continue;
        (name.codePage ? misread->codePage : misread->utf8)++;
        if (misread->examples.size() < qEnvironmentVariableIntValue("BENCH_EXAMPLES") + 3)
            misread->examples << name.text + QStringLiteral(" → ") + read;
    }
    return true;
}

qint64 ProcessorUs()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// The file written and loaded through the device store: how long the
// load took (µs) and the processor time it took (*processorUs, when
// asked), -1 when it failed.
qint64 TimeLoadUs(const QString &path, const QByteArray &bytes, qint64 *processorUs = nullptr)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0)
        return -1;
    file.close();
    QElapsedTimer timer;
    timer.start();
    const qint64 processor = ProcessorUs();
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    if (store.Load(QFile::encodeName(path).constData()) != 0)
        return -1;
    if (processorUs)
        *processorUs = ProcessorUs() - processor;
    return timer.nsecsElapsed() / 1000;
}

qint64 TimeLoad(const QString &path, const QByteArray &bytes)
{
    const qint64 us = TimeLoadUs(path, bytes);
    return us < 0 ? -1 : us / 1000;
}

// A device list of one device whose name is the value.
QByteArray OneDevice(const QByteArray &name)
{
    return "<?xml version=\"1.0\" ?>\n<GlobalID ID=\"10\" />\n<DeviceInfo>\n    <Device ID=\"9\" bIp=\"0\" MAC=\"\" DevName=\""
           + name
           + "\" Adress=\"127.0.0.3\" Port=\"8000\" UserName=\"admin\" PassWord=\"pw\" TotalChannel=\"4\" "
             "DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"1\" DevType=\"1\" OrgID=\"0\" />\n</DeviceInfo>\n"
             "<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n</OrgInfo>\n";
}

// The better of three loads of a file and of ASCII of its size, taken in
// turn, in µs (nothing rounds to 0), and their processor times; -1 when a
// load failed.
struct LoadTimes
{
    qint64 odd = -1;
    qint64 plain = -1;
    qint64 oddWork = -1;
    qint64 plainWork = -1;
};

LoadTimes BestOfThree(const QString &path, const QByteArray &oddFile, const QByteArray &plainFile)
{
    LoadTimes best;
    for (int run = 0; run < 3; ++run) {
        qint64 pw = 0;
        qint64 ow = 0;
        const qint64 p = TimeLoadUs(path, plainFile, &pw);
        const qint64 o = TimeLoadUs(path, oddFile, &ow);
        if (p < 0 || o < 0)
            return LoadTimes();
        best.plain = run == 0 ? p : std::min(best.plain, p);
        best.odd = run == 0 ? o : std::min(best.odd, o);
        best.plainWork = run == 0 ? pw : std::min(best.plainWork, pw);
        best.oddWork = run == 0 ? ow : std::min(best.oddWork, ow);
    }
    return best;
}

// Read times: a long value of code-page characters with ASCII trail bytes
// before UTF-8, against ASCII of the same size; files of 100,000 names.
// False when a long value took longer than its target.
bool MeasureTimes(const QString &path, const QList<QStringList> &allWords, int *files)
{
    bool met = true;
    struct Unit
    {
        const char *codePage;
        QByteArray unit;
        QByteArray tail; // a byte neither reads after the units: the value is read run by run
    };
    const QByteArray shiftJis = QByteArray::fromHex("835cc3a9c3a9");
    const QByteArray gbk = QByteArray::fromHex("8140c3a9c3a9");
    // Well-formed UTF-8 that the code page reads whole too (é as 茅, 3° as
    // 3掳): one word of it, judged both ways.
    const QByteArray both = QByteArray::fromHex("c3a9");
    const QByteArray signs = QByteArray::fromHex("33c2b0");
    for (const Unit &unit : {Unit{"CP932", shiftJis, QByteArray()}, Unit{"CP936", gbk, QByteArray()},
                             Unit{"CP932", shiftJis, " \xFF"}, Unit{"CP936", gbk, " \x80"}, Unit{"CP936", both, QByteArray()},
                             Unit{"CP936", signs, QByteArray()}}) {
        if (qEnvironmentVariableIsSet("BENCH_PAGE") && qgetenv("BENCH_PAGE") != unit.codePage)
            continue;
        platform::SetSystemCodePage(unit.codePage);
        QList<int> sizes{6, 24, 240};
        if (qEnvironmentVariableIsSet("BENCH_LONG_KB")) {
            sizes.clear();
            for (const QByteArray &kb : qgetenv("BENCH_LONG_KB").split(','))
                sizes << kb.toInt();
        }
        // The smallest value's processor time per KB, measured in this run:
        // each larger one is held to it. Processor time, as the work the
        // reading does: on a loaded machine a short read fits in one slice
        // of the processor while a long one waits its turn many times.
        double firstPerKb = -1;
        for (const int kb : sizes) {
            const int repeat = kb * 1024 / unit.unit.size();
            const QByteArray plainFile = OneDevice(QByteArray(repeat * unit.unit.size(), 'x') + unit.tail);
            const QByteArray oddFile = OneDevice(unit.unit.repeated(repeat) + unit.tail);
            const LoadTimes times = BestOfThree(path, oddFile, plainFile);
            const qint64 plain = times.plain;
            const qint64 odd = times.odd;
            const qint64 plainWork = times.plainWork;
            const qint64 oddWork = times.oddWork;
            if (plain < 0 || odd < 0) {
                std::printf("  %s, a %d KB value: did not load\n", unit.codePage, kb);
                continue;
            }
            ++*files;
            // Growing no faster than the value's size: at most twice the
            // smallest one's processor time per KB, with the processor
            // time of ASCII of that size, read beside it, for room.
            if (firstPerKb < 0)
                firstPerKb = double(std::max<qint64>(oddWork, 1)) / kb;
            const bool at = oddWork <= 2 * firstPerKb * kb + plainWork;
            met = met && at;
            std::printf("  %s, one %3d KB value of %s%s: %.1f ms, %.1f ms of processor time (ASCII of that size %.1f ms, "
                        "%.1f ms) %s\n",
                        unit.codePage, kb, unit.unit.toHex(' ').constData(),
                        unit.tail.isEmpty() ? "" : " and a byte neither reads", odd / 1000.0, oddWork / 1000.0,
                        plain / 1000.0, plainWork / 1000.0, at ? "at target" : "MISSED");
        }
    }
    // A value of many words, each holding UTF-8 whose bytes the code page
    // reads as a letter (n°2 as n掳2, Halle ß as Halle 脽): every word is
    // judged once, the value in time linear in its words.
    if (!qEnvironmentVariableIsSet("BENCH_PAGE") || qgetenv("BENCH_PAGE") == "CP936") {
        platform::SetSystemCodePage("CP936");
        for (const QByteArray &word : {QByteArray("n\xC2\xB0" "2 "), QByteArray("Halle \xC3\x9F ")}) {
            double firstPerWord = -1;
            for (const int words : {40000, 80000, 160000}) {
                const int repeat = word.count(' ') == 1 ? words : words / 2;
                const LoadTimes times = BestOfThree(path, OneDevice(word.repeated(repeat)),
                                                    OneDevice(QByteArray(word.size() * repeat, 'x')));
                const qint64 us = times.odd;
                const qint64 work = times.oddWork;
                const qint64 plainWork = times.plainWork;
                if (us < 0 || times.plain < 0) {
                    std::printf("  CP936, a value of %d words: did not load\n", words);
                    continue;
                }
                ++*files;
                if (firstPerWord < 0)
                    firstPerWord = double(std::max<qint64>(work, 1)) / words;
                const bool at = work <= 2 * firstPerWord * words + plainWork;
                met = met && at;
                std::printf("  CP936, one value of %6d words \"%s\" (%d KB): %.1f ms, %.1f ms of processor time (%.2f µs a word; "
                            "ASCII of that size %.1f ms) %s\n",
                            words, word.trimmed().constData(), int(word.size() * repeat / 1024), us / 1000.0, work / 1000.0,
                            double(work) / words, plainWork / 1000.0, at ? "at target" : "MISSED");
            }
        }
    }
    if (!qEnvironmentVariableIsSet("BENCH_PAGE") || qgetenv("BENCH_PAGE") == "CP936") {
        platform::SetSystemCodePage("CP936");
        std::mt19937 random(5);
        const int many = 100000;
        const QStringList words = WordNames(allWords.mid(0, 1), many, &random);
        const QStringList mixedWords = WordNames(allWords, many, &random);
        std::vector<Name> ascii, page, utf8, mixed;
        for (int i = 0; i < many; ++i) {
            ascii.push_back({"Camera " + QByteArray::number(i), QString(), false});
            page.push_back({platform::ToSystemCodePage(words.at(i)), words.at(i), true});
            utf8.push_back({mixedWords.at(i).toUtf8(), mixedWords.at(i), false});
            mixed.push_back(i % 2 ? page.back() : utf8.back());
        }
        for (const auto &file : {std::make_pair("ASCII", &ascii), std::make_pair("GBK words", &page),
                                 std::make_pair("UTF-8 words", &utf8), std::make_pair("GBK and UTF-8 words", &mixed)}) {
            const qint64 ms = TimeLoad(path, DeviceList(*file.second));
            if (ms < 0)
                continue;
            ++*files;
            std::printf("  CP936, %d names, %s: %lld ms\n", many, file.first, ms);
        }
    }
    platform::SetSystemCodePage(QByteArray());
    return met;
}

// Files of ASCII names with one name of one letter, each letter in a file
// of its own: in UTF-8 as the program saves it (marked as its own), and in
// the code page as an old file holds it (where the code page writes it):
// how many of those letters read otherwise.
bool MeasureOneLetterNames(const QString &path, const QByteArray &codePage, int *files)
{
    bool met = true;
    for (const bool own : {true, false}) {
        QStringList misread;
        int of = 0;
        const QStringList letters = OneLetterNames();
        for (int k = 0; k < letters.size(); ++k) {
            std::vector<Name> names;
            for (int i = 0; i < 30; ++i)
                names.push_back({"Camera " + QByteArray::number(i), QStringLiteral("Camera %1").arg(i), false});
            Name letter{letters.at(k).toUtf8(), letters.at(k), !own};
            if (!own && !Encode(letter.text, codePage, &letter.bytes))
                continue;
            names.insert(names.begin() + (k * 7) % 30, letter);
            QByteArray bytes = DeviceList(names);
            if (own)
                bytes.insert(bytes.indexOf('\n') + 1, QByteArray(platform::kXmlStoreMark) + "\n");
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0)
                return false;
            file.close();
            Misread one;
            if (!Measure(path, names, &one))
                continue;
            ++*files;
            ++of;
            if (one.utf8 + one.codePage > 0)
                misread << one.examples;
        }
        std::printf("  %-56s %d of %d misread %s\n",
                    own ? "ASCII names and one of one letter, the program's save" : "ASCII names and one of one letter in the code page",
                    int(misread.size()), of, misread.isEmpty() ? "at target" : "MISSED");
        for (const QString &example : misread)
            std::printf("      e.g. %s\n", qPrintable(example));
        met = met && misread.isEmpty();
    }
    return met;
}

QString Share(int misread, int of)
{
    if (of == 0)
        return QStringLiteral("-");
    return QStringLiteral("%1 of %2 (%3 %)").arg(misread).arg(of).arg(100.0 * misread / of, 0, 'f', 3);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
    const unsigned seed = argc > 2 ? unsigned(std::atoi(argv[2])) : 111u;
    if (count < 2) {
        std::fprintf(stderr, "usage: bench_storedtext [names per file] [seed]\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("data.xml");
    std::mt19937 random(seed);
    QList<QStringList> allWords;
    for (const WordList &list : BenchWords())
        allWords << list.words;

    int files = 0;
    bool metTargets = true;
    for (const QByteArray codePage : {"CP936", "CP950", "CP932", "CP949", "CP1252", "CP1251"}) {
        if ((qEnvironmentVariableIsSet("BENCH_PAGE") && qgetenv("BENCH_PAGE") != codePage)
            || qEnvironmentVariableIsSet("BENCH_ONLY_TIMES"))
            continue;
        const bool singleByte = codePage == "CP1252" || codePage == "CP1251";
        const QStringList letters = CodePageLetters(codePage);
        // The real words the code page writes (each holding a letter beyond ASCII).
        const QList<QStringList> pageWords = PageWords(codePage);
        std::printf("%s: %d letters, %d word lists it writes\n", codePage.constData(), letters.size(), pageWords.size());
        if (letters.isEmpty() || pageWords.isEmpty())
            continue;

        const auto make = [&](const QStringList &texts, bool inCodePage) { return MakeNames(texts, inCodePage, codePage); };
        const auto mix = [&](const std::vector<Name> &a, const std::vector<Name> &b) { return MixNames(a, b, &random); };
        // Random names are of the code page's own letters; a one-byte code
        // page's names with ASCII letters among them are measured beyond
        // the targets (see Corpus::target).
        const std::vector<Name> pageRandom = make(RandomNames(letters, false, count, &random), true);
        const std::vector<Name> pageReal = make(WordNames(pageWords, count, &random), true);
        const std::vector<Name> utf8Real = make(WordNames(allWords, count, &random), false);
        const std::vector<Name> utf8Random = make(RandomNames(letters, false, count, &random), false);
        std::vector<Corpus> corpora = {
            {"code page, random letters", false, true, pageRandom},
            {"code page, words", false, true, pageReal},
            {"UTF-8, words", false, true, utf8Real},
            {"UTF-8, random letters", false, true, utf8Random},
            {"mixed: random letters in the code page, words in UTF-8", true, true, mix(pageRandom, utf8Real)},
            {"mixed: words in the code page, words in UTF-8", true, true, mix(pageReal, utf8Real)},
            {"mixed: random letters, both", true, true, mix(pageRandom, utf8Random)},
        };
        // Names with signs that are no letter either way, of the words the
        // code page writes and German and French ones.
        QStringList signs;
        for (const QString &sign : NameSigns()) {
            QByteArray bytes;
            if (Encode(sign, codePage, &bytes))
                signs << sign;
        }
        const std::vector<Name> pageSigns = make(SignNames(pageWords, signs, count, &random), true);
        const std::vector<Name> utf8Signs = make(SignNames(pageWords, signs, count, &random), false);
        corpora.push_back({"code page, words with signs", false, true, pageSigns});
        corpora.push_back({"UTF-8, words with signs", false, true, utf8Signs});
        // A one-byte code page reads a sign's UTF-8 as a letter and a sign
        // (n°85 in CP1252 is nÂ°85): the sign is no letter either way, and
        // the value reads as UTF-8. A double-byte one reads it as one letter
        // (GBK ° is 掳, · is 路: "路12" is a name), which only the file's other
        // names can settle, and a file half of each cannot.
        corpora.push_back({"mixed: words with signs, both", true, singleByte, mix(pageSigns, utf8Signs)});
        if (singleByte) {
            const std::vector<Name> pageAscii = make(RandomNames(letters, true, count, &random), true);
            corpora.push_back({"code page, random letters with ASCII ones", false, true, pageAscii});
            corpora.push_back({"mixed: those with ASCII ones, words in UTF-8", true, false, mix(pageAscii, utf8Real)});
        }
        // The code page's real naming patterns (3楼, K1路, Lobby 大厅, Этаж 3),
        // alone and beside words in UTF-8.
        const std::vector<Name> pagePatterns = make(PatternNames(codePage, count, &random), true);
        corpora.push_back({"code page, naming patterns", false, true, pagePatterns});
        corpora.push_back({"mixed: naming patterns in the code page, words in UTF-8", true, true, mix(pagePatterns, utf8Real)});
        platform::SetSystemCodePage(codePage);
        for (const auto &corpus : corpora) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(DeviceList(corpus.names)) < 0)
                return 1;
            file.close();
            Misread misread;
            QElapsedTimer timer;
            timer.start();
            const bool measured = Measure(path, corpus.names, &misread);
            const qint64 loadMs = timer.elapsed();
            if (!measured) {
                std::printf("  %-56s did not load\n", corpus.kind);
                continue;
            }
            ++files;
            const bool met = corpus.mixed ? misread.codePage * 1000 <= misread.codePageOf && misread.utf8 * 100 <= misread.utf8Of
                                          : misread.codePage == 0 && misread.utf8 == 0;
            if (corpus.target)
                metTargets = metTargets && met;
            std::printf("  %-56s code page: %-26s UTF-8: %-26s %-9s (load %lld ms)\n", corpus.kind,
                        qPrintable(Share(misread.codePage, misread.codePageOf)),
                        qPrintable(Share(misread.utf8, misread.utf8Of)),
                        !corpus.target ? "no target" : met ? "at target" : "MISSED", loadMs);
            for (const QString &example : misread.examples)
                std::printf("      e.g. %s\n", qPrintable(example));
        }
        metTargets = MeasureOneLetterNames(path, codePage, &files) && metTargets;
        platform::SetSystemCodePage(QByteArray());
    }
    if (!qEnvironmentVariableIsSet("BENCH_NO_TIMES"))
        metTargets = MeasureTimes(path, allWords, &files) && metTargets;
    std::printf("%d files measured; %s\n", files, metTargets ? "every file at its target" : "some files missed their target");
    return files == 0 ? 1 : 0;
}
