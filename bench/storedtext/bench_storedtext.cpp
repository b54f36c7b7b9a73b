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
// one file; and files of ASCII names with one UTF-8 name of one letter (Б,
// Я, É, 东...), each read as written. Then the time to read a device list
// with one long value of a code-page character whose trail byte is ASCII
// followed by UTF-8 (Shift-JIS 83 5c c3 a9 c3 a9, GBK 81 40 c3 a9 c3 a9,
// repeated), against a value of ASCII of the same size, and files of
// 100,000 names.
//
// BENCH_PAGE=CP1251 reads that code page only; BENCH_EXAMPLES=n prints n
// more misread names per file; BENCH_NO_TIMES=1 leaves out the read times,
// BENCH_ONLY_TIMES=1 measures those alone; BENCH_LONG_KB=6,24 sets the
// sizes of the long value (KB).
//
// Targets: pure files 0 misread; mixed files at most 0.1 % of the
// code-page names and 1 % of the UTF-8 names; no one-letter name misread;
// a long value read within two seconds, its time growing no faster than its
// size (at most twice the smallest's time for each as much again).
// It fails (exit 1) when it measured nothing.

#include "benchsigns.h"
#include "benchwords.h"
#include "codepage.h"
#include "data/xmldeviceinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QVector>

#include <iconv.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

struct Name
{
    QByteArray bytes; // as written
    QString text; // as it reads
    bool codePage; // written in the code page (else UTF-8)
};

// The text in the code page; false when it cannot write it exactly (or it
// reads back otherwise).
bool Encode(const QString &text, const QByteArray &codePage, QByteArray *out)
{
    iconv_t cd = iconv_open(codePage.constData(), "UTF-8");
    if (cd == (iconv_t)-1)
        return false;
    QByteArray utf8 = text.toUtf8();
    QByteArray bytes(utf8.size() * 4 + 16, '\0');
    char *src = utf8.data();
    char *dst = bytes.data();
    size_t srcLeft = size_t(utf8.size()), dstLeft = size_t(bytes.size());
    const bool converted = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != (size_t)-1
                           && iconv(cd, nullptr, nullptr, &dst, &dstLeft) != (size_t)-1;
    iconv_close(cd);
    if (!converted)
        return false;
    bytes.resize(int(dst - bytes.data()));
    QByteArray read;
    if (!platform::DecodeToUtf8(bytes, platform::DecoderName(codePage), &read) || QString::fromUtf8(read) != text)
        return false;
    *out = bytes;
    return true;
}

// Every letter above ASCII the code page writes, as one byte or a pair,
// that reads back to the same bytes.
QStringList CodePageLetters(const QByteArray &codePage)
{
    const QByteArray decoder = platform::DecoderName(codePage);
    QStringList letters;
    const auto consider = [&](const QByteArray &bytes) {
        QByteArray utf8;
        if (!platform::DecodeToUtf8(bytes, decoder, &utf8))
            return;
        const QString text = QString::fromUtf8(utf8);
        const QVector<uint> ucs = text.toUcs4();
        if (ucs.size() != 1 || ucs.first() < 0x80 || !QChar::isLetter(ucs.first()))
            return;
        QByteArray back;
        if (Encode(text, codePage, &back) && back == bytes)
            letters << text;
    };
    for (int lead = 0x80; lead <= 0xFF; ++lead) {
        consider(QByteArray(1, char(lead)));
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            consider(QByteArray(1, char(lead)) + char(trail));
    }
    return letters;
}

// Random names of 2 to 4 letters; with `withAscii`, each letter is an ASCII
// one half the time, but at least one is beyond ASCII.
QStringList RandomNames(const QStringList &letters, bool withAscii, int count, std::mt19937 *random)
{
    QStringList ascii;
    for (char c = 'A'; c <= 'Z'; ++c)
        ascii << QString(QLatin1Char(c)) << QString(QLatin1Char(char(c + 32)));
    QStringList names;
    while (names.size() < count) {
        const int length = 2 + int((*random)() % 3);
        QString name;
        bool beyond = false;
        for (int k = 0; k < length; ++k) {
            const bool fromAscii = withAscii && (*random)() % 2 == 0;
            const QStringList &from = fromAscii ? ascii : letters;
            name += from.at(int((*random)() % uint(from.size())));
            beyond = beyond || !fromAscii;
        }
        if (beyond)
            names << name;
    }
    return names;
}

// Names of real words: one to three words of one language, or of two in
// one name (a third of them), a number after some.
QStringList WordNames(const QList<QStringList> &pools, int count, std::mt19937 *random)
{
    QStringList names;
    while (names.size() < count) {
        const QStringList &first = pools.at(int((*random)() % uint(pools.size())));
        const QStringList &second = (*random)() % 3 == 0 ? pools.at(int((*random)() % uint(pools.size()))) : first;
        const int words = 1 + int((*random)() % 3);
        QString name;
        for (int k = 0; k < words; ++k) {
            const QStringList &pool = k == 0 ? first : second;
            const QString word = pool.at(int((*random)() % uint(pool.size())));
            // CJK words run together or with a space, others with a space.
            const bool joined = !name.isEmpty() && word.at(0).unicode() >= 0x2E80 && name.back().unicode() >= 0x2E80;
            if (!name.isEmpty() && !(joined && (*random)() % 2 == 0))
                name += QLatin1Char(' ');
            name += word;
        }
        switch ((*random)() % 4) {
        case 0:
            name += QLatin1Char(' ') + QString::number(1 + (*random)() % 20);
            break;
        case 1:
            name += QString::number(1 + (*random)() % 9);
            break;
        default:
            break;
        }
        if (name.toUtf8().size() < 60)
            names << name;
    }
    return names;
}

QByteArray DeviceList(const std::vector<Name> &names)
{
    QByteArray file = "<?xml version=\"1.0\" ?>\n<GlobalID ID=\"" + QByteArray::number(int(names.size()) + 2)
                      + "\" />\n<DeviceInfo>\n</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n";
    for (size_t i = 0; i < names.size(); ++i)
        file += "        <Org ID=\"" + QByteArray::number(int(i) + 1) + "\" OrgID=\"0\" OrgName=\"" + names[i].bytes
                + "\" />\n";
    return file + "    </Org>\n</OrgInfo>\n";
}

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

// The file written and loaded through the device store: how long the
// load took (ms), -1 when it failed.
qint64 TimeLoad(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) < 0)
        return -1;
    file.close();
    QElapsedTimer timer;
    timer.start();
    XMLDeviceInfo store;
    store.SetFullRecord(true);
    if (store.Load(QFile::encodeName(path).constData()) != 0)
        return -1;
    return timer.elapsed();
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
    for (const Unit &unit : {Unit{"CP932", shiftJis, QByteArray()}, Unit{"CP936", gbk, QByteArray()},
                             Unit{"CP932", shiftJis, " \xFF"}, Unit{"CP936", gbk, " \x80"}}) {
        if (qEnvironmentVariableIsSet("BENCH_PAGE") && qgetenv("BENCH_PAGE") != unit.codePage)
            continue;
        platform::SetSystemCodePage(unit.codePage);
        QList<int> sizes{6, 24, 240};
        if (qEnvironmentVariableIsSet("BENCH_LONG_KB")) {
            sizes.clear();
            for (const QByteArray &kb : qgetenv("BENCH_LONG_KB").split(','))
                sizes << kb.toInt();
        }
        qint64 first = 1;
        for (const int kb : sizes) {
            const int repeat = kb * 1024 / unit.unit.size();
            const qint64 plain = TimeLoad(path, OneDevice(QByteArray(repeat * unit.unit.size(), 'x') + unit.tail));
            const qint64 odd = TimeLoad(path, OneDevice(unit.unit.repeated(repeat) + unit.tail));
            if (plain < 0 || odd < 0) {
                std::printf("  %s, a %d KB value: did not load\n", unit.codePage, kb);
                continue;
            }
            ++*files;
            // Within seconds, and growing no faster than the value's size.
            if (kb == sizes.first())
                first = std::max<qint64>(odd, 1);
            const bool at = odd <= 2000 && odd <= 2 * first * kb / sizes.first() + 50;
            met = met && at;
            std::printf("  %s, one %3d KB value of %s%s: %lld ms (ASCII of that size %lld ms) %s\n", unit.codePage, kb,
                        unit.unit.toHex(' ').constData(), unit.tail.isEmpty() ? "" : " and a byte neither reads", odd,
                        plain, at ? "at target" : "MISSED");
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

// Files of ASCII names with one UTF-8 name of one letter, each letter in a
// file of its own: how many of those letters read otherwise.
bool MeasureOneLetterNames(const QString &path, int *files)
{
    QStringList misread;
    const QStringList letters = OneLetterNames();
    for (int k = 0; k < letters.size(); ++k) {
        std::vector<Name> names;
        for (int i = 0; i < 30; ++i)
            names.push_back({"Camera " + QByteArray::number(i), QStringLiteral("Camera %1").arg(i), false});
        names.insert(names.begin() + (k * 7) % 30, Name{letters.at(k).toUtf8(), letters.at(k), false});
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(DeviceList(names)) < 0)
            return false;
        file.close();
        Misread one;
        if (!Measure(path, names, &one))
            continue;
        ++*files;
        if (one.utf8 > 0)
            misread << one.examples;
    }
    std::printf("  %-56s UTF-8: %d of %d misread %s\n", "ASCII names and one of one letter in UTF-8", int(misread.size()),
                int(letters.size()), misread.isEmpty() ? "at target" : "MISSED");
    for (const QString &example : misread)
        std::printf("      e.g. %s\n", qPrintable(example));
    return misread.isEmpty();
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
        QList<QStringList> pageWords;
        for (const WordList &list : BenchWords()) {
            QStringList kept;
            for (const QString &word : list.words) {
                QByteArray bytes;
                if (word.toUtf8() != word.toLatin1() && Encode(word, codePage, &bytes))
                    kept << word;
            }
            if (kept.size() >= 5)
                pageWords << kept;
        }
        std::printf("%s: %d letters, %d word lists it writes\n", codePage.constData(), letters.size(), pageWords.size());
        if (letters.isEmpty() || pageWords.isEmpty())
            continue;

        const auto make = [&](const QStringList &texts, bool inCodePage) {
            std::vector<Name> names;
            for (const QString &text : texts) {
                Name name{QByteArray(), text, inCodePage};
                if (inCodePage && !Encode(text, codePage, &name.bytes))
                    continue;
                if (!inCodePage)
                    name.bytes = text.toUtf8();
                names.push_back(name);
            }
            return names;
        };
        const auto mix = [&](std::vector<Name> a, const std::vector<Name> &b) {
            a.resize(a.size() / 2);
            a.insert(a.end(), b.begin(), b.begin() + long(b.size() / 2));
            std::shuffle(a.begin(), a.end(), random);
            return a;
        };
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
        metTargets = MeasureOneLetterNames(path, &files) && metTargets;
        platform::SetSystemCodePage(QByteArray());
    }
    if (!qEnvironmentVariableIsSet("BENCH_NO_TIMES"))
        metTargets = MeasureTimes(path, allWords, &files) && metTargets;
    std::printf("%d files measured; %s\n", files, metTargets ? "every file at its target" : "some files missed their target");
    return files == 0 ? 1 : 0;
}
