// Old names beside each other: corpora of thousands of real names per code
// page, read as old (unmarked) device lists by every reader of stored text
// the program shipped (rebuilt from the history, benchreaders.h) and by this
// tree's, file by file.
//
//   bench_namecorpus [names per file] [seed...]
//
// For each code page (CP936, CP950, CP932, CP949, CP1252, CP1251) and seed:
// UTF-8 names with a sign (ß ° º ª ² ½ µ €: "Tor n°2", "3ª Planta 15",
// "Lager 3½", "前台 Sala 25 m²") and real names in the code page, pure and
// mixed (half of each, and one in ten of the signs' names among code-page
// names), and random 50/50 lists of words of every language; the code
// page's real naming patterns (floors 3楼 / B1楼, roads K1路, rooms, gates,
// units, bilingual names, model codes beside its letters, a letter whose
// bytes are a Latin letter of UTF-8 standing as a word: WC 女, Cam 警, CCTV
// 카) alone in either encoding, each alone in a file of ASCII names
// ("one-name-patterns"), and beside UTF-8 names of every kind (half, one
// in ten, nine in ten); and the corpora of bench_storedtext, made alike
// from the seed (random letters of each code page, words, signs, pure and
// mixed).
// And old UTF-8 files whose only text beyond ASCII is a sign or a
// one-letter word: every Latin-1 sign and letter and every letter of Latin
// Extended-A in eight patterns ("Tor n°2", "Halle ß", "© Lobby"), each alone
// in a file ("one-name-signs", seed 0, its names counted together), a few
// of them beside ASCII names ("small-signs", 400 files), and standing alone
// as a word in one name of ten among UTF-8 names, with no, one in ten or
// half code-page names ("utf8-lonesigns", "mixed-lonesigns-90", -50).
// And lists the size of a real site's (15 to 150 names, 60 a seed), nine
// in ten names UTF-8 (words, names with a sign, a sign standing as a word)
// and one in ten the code page's, or the other way round ("mixed-sites-90",
// -10). And site lists made afresh (benchsitemixes.h: each code page's
// own site names, short and long, beside UTF-8 names of every language, a
// fifth with a sign; 50, 90 and 99 in 100 UTF-8), every other one kept
// for checking ("sitemix-90-check") apart from those a rule was set by
// ("sitemix-90-tune"). Such
// a sign standing as a word or after a number is, byte for byte, a letter
// of a double-byte code page too (½ Lobby and Big5's 翻 Lobby, Zone Ů and
// GBK's Zone 女, Yard ¥ and GBK's Yard 楼): each of these files, and each
// file of names of both sides, is read also as its twin, the same bytes of
// each such name meant as the other side's, and the two are weighed
// together. A file of one side's names (but for those of lone signs) is
// weighed alone.
//
// Prints a line per kind of file and seed, "<page> <file> <seed> <names in
// the code page> <in UTF-8> | <misread of each> ..." for each reader in
// the order of the first line (the twins of a kind on a line of their own,
// "<file>-twins"), then the same added up over the seeds. A
// file (or twin pair) this tree's reader misreads more names of than the
// best earlier reader is told, with its misread names. CORPUS_PAGE and
// CORPUS_KIND keep one code page and the kinds of file whose name holds
// it; CORPUS_EXAMPLES=n prints n of this tree's misread names a line, or
// with CORPUS_SIDE=page (utf8) only misread names of that side in the
// files themselves (no twin), or
// with CORPUS_AGAINST=<reader> n of the names that reader and this tree's
// read differently (better or WORSE, each one's reading), and each line
// then tells how many files (twins aside) this tree's reader misreads
// more or fewer names of one side of (code page/UTF-8); with
// CORPUS_WORSE_FILES=1 too, every name of each file read worse than under
// that reader (its side, truth, both readings, its bytes). A line ends with
// how many names of each side share their one character's bytes in its
// place with a name of the other side in the same file ("same bytes both
// ways"), and how many of those this tree's reader misreads: no reader
// reads both right. It
// fails (exit 1) when it measured nothing, or when a file of real names
// reads worse than under the best earlier reader.

#include "benchcorpora.h"
#include "benchpatterns.h"
#include "benchreaders.h"
#include "benchsignfiles.h"
#include "benchsigns.h"
#include "benchsitemixes.h"
#include "benchwords.h"
#include "codepage.h"
#include "storedtext.h"

#include <QCoreApplication>
#include <QSet>
#include <QVector>


#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

// The names as the reader reads the file, in order.
QStringList ReadNames(const BenchReader &reader, const QByteArray &file, const QByteArray &codePage)
{
    const QByteArray text = reader.read(file, codePage);
    QStringList names;
    const QByteArray key = "OrgName=\"";
    for (int at = text.indexOf(key); at >= 0; at = text.indexOf(key, at)) {
        at += key.size();
        const int end = text.indexOf('"', at);
        names << QString::fromUtf8(text.mid(at, end - at));
        at = end;
    }
    return names.mid(1); // the root
}

// What every reader misread of one kind of file of a code page, over all
// seeds: names in the code page, then in UTF-8.
struct Tally
{
    QByteArray page;
    QByteArray kind;
    int of[2] = {};
    QVector<std::array<int, 2>> misread; // per reader
    int worseFiles = 0; // files this tree's reader misread more of than the best earlier one
    bool pure = true; // names of one side only
};

QVector<BenchReader> g_readers;
std::vector<Tally> g_tallies;
int g_worseFiles = 0;

Tally &TallyOf(const QByteArray &page, const QByteArray &kind)
{
    for (Tally &tally : g_tallies) {
        if (tally.page == page && tally.kind == kind)
            return tally;
    }
    g_tallies.push_back(Tally());
    g_tallies.back().page = page;
    g_tallies.back().kind = kind;
    g_tallies.back().misread.resize(g_readers.size());
    return g_tallies.back();
}

// The one character beyond ASCII of a name where it stands as a word or
// after a number (½ Lobby, 3楼), else -1.
int LoneCharacter(const QVector<uint> &ucs)
{
    if (std::count_if(ucs.begin(), ucs.end(), [](uint c) { return c >= 0x80; }) != 1)
        return -1;
    const int at = int(std::find_if(ucs.begin(), ucs.end(), [](uint c) { return c >= 0x80; }) - ucs.begin());
    const bool ownWord = (at == 0 || ucs.at(at - 1) == ' ') && (at + 1 == ucs.size() || ucs.at(at + 1) == ' ');
    return ownWord || (at > 0 && ucs.at(at - 1) >= '0' && ucs.at(at - 1) <= '9') ? at : -1;
}

// The same bytes as names of the other side: a name whose one character
// beyond ASCII stands as a word or after a number, and whose bytes the
// other side reads as one character too, is byte for byte also a name
// written the other way (½ Lobby is Big5's 翻 Lobby, GBK's Yard 楼 is UTF-8's
// Yard ¥). The file with each such name as the other side's; empty where
// it holds none.
std::vector<Name> Twin(const std::vector<Name> &names, const QByteArray &codePage)
{
    std::vector<Name> twin;
    bool any = false;
    for (const Name &name : names) {
        twin.push_back(name);
        if (LoneCharacter(name.text.toUcs4()) < 0)
            continue;
        QByteArray decoded;
        if (name.codePage)
            decoded = QString::fromUtf8(name.bytes).toUtf8() == name.bytes ? name.bytes : QByteArray();
        else if (!platform::DecodeToUtf8(name.bytes, platform::DecoderName(codePage), &decoded))
            continue;
        const QString text = QString::fromUtf8(decoded);
        QByteArray back;
        if (decoded.isEmpty() || text == name.text || LoneCharacter(text.toUcs4()) < 0
            || (!name.codePage && (!Encode(text, codePage, &back) || back != name.bytes)))
            continue;
        twin.back() = {name.bytes, text, !name.codePage};
        any = true;
    }
    return any ? twin : std::vector<Name>();
}

// How many names of each side (code page, UTF-8) of a file share their one
// character's bytes in its place (Yard 楼 and Bank ¥ as a word, 3楼 and 5¥)
// with a name of the other side: no reader tells such names apart by
// their bytes, only by the words beside them. *shared marks each such name.
std::array<int, 2> BothWays(const std::vector<Name> &names, const QByteArray &codePage, std::vector<bool> *shared)
{
    shared->assign(names.size(), false);
    QSet<QByteArray> keys[2];
    std::vector<QByteArray> keyOf(names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        const QVector<uint> ucs = names[i].text.toUcs4();
        const int at = LoneCharacter(ucs);
        if (at < 0)
            continue;
        const QString lone = QString::fromUcs4(&ucs.at(at), 1);
        QByteArray bytes = lone.toUtf8();
        if (names[i].codePage && !Encode(lone, codePage, &bytes))
            continue;
        const bool afterDigit = at > 0 && ucs.at(at - 1) >= '0' && ucs.at(at - 1) <= '9';
        keyOf[i] = bytes + (afterDigit ? "#" : " ");
        keys[names[i].codePage ? 0 : 1].insert(keyOf[i]);
    }
    std::array<int, 2> both{};
    for (size_t i = 0; i < names.size(); ++i) {
        const int side = names[i].codePage ? 0 : 1;
        if (!keyOf[i].isEmpty() && keys[1 - side].contains(keyOf[i])) {
            ++both[side];
            (*shared)[i] = true;
        }
    }
    return both;
}

// Many files of one kind, each read by itself by every reader, their names
// counted together (one line: the names of each side, then what each reader
// misread of them). A file this tree's reader misreads more names of than
// the best earlier reader is told (WORSE), with its names. With `twins`,
// each file whose bytes are also a file of the other side's names (Twin)
// is read as both: no reader can read both right, and the two are weighed
// together.
// One line of figures (the files, or their twins) and its tally.
void PrintLine(const char *page, const QByteArray &kind, unsigned seed, const int of[2],
               const QVector<std::array<int, 2>> &misread)
{
    std::printf("%s %s %u %d %d", page, kind.constData(), seed, of[0], of[1]);
    Tally &tally = TallyOf(page, kind);
    tally.of[0] += of[0];
    tally.of[1] += of[1];
    tally.pure = tally.pure && (of[0] == 0 || of[1] == 0);
    for (int r = 0; r < misread.size(); ++r) {
        std::printf(" | %d %d", misread[r][0], misread[r][1]);
        tally.misread[r][0] += misread[r][0];
        tally.misread[r][1] += misread[r][1];
    }
}

bool MeasureFiles(const char *page, const char *kind, unsigned seed, const std::vector<std::vector<Name>> &files,
                  bool twins = false)
{
    // CORPUS_KIND names the only kinds of file to read (a part of the name).
    if (qEnvironmentVariableIsSet("CORPUS_KIND") && !QString::fromLatin1(kind).contains(qEnvironmentVariable("CORPUS_KIND")))
        return false;
    const int readers = g_readers.size();
    // The files' figures, then their twins'.
    QVector<std::array<int, 2>> misread[2] = {QVector<std::array<int, 2>>(readers, std::array<int, 2>{}),
                                              QVector<std::array<int, 2>>(readers, std::array<int, 2>{})};
    int of[2][2] = {};
    int worse = 0;
    QStringList examples;
    QStringList worseNames;
    const int wanted = qEnvironmentVariableIntValue("CORPUS_EXAMPLES");
    // CORPUS_AGAINST names an earlier reader: the examples are then the
    // names it and this tree's reader read differently, each side's reading.
    int against = -1;
    // Files (not twins) this tree's reader misreads more (fewer) names of
    // one side of than `against`, per side.
    int sidesWorse[2] = {};
    int sidesBetter[2] = {};
    for (int r = 0; r + 1 < readers; ++r) {
        if (qgetenv("CORPUS_AGAINST") == g_readers.at(r).name)
            against = r;
    }
    // CORPUS_WORSE_FILES=1 (with CORPUS_AGAINST) prints every name of each
    // file this tree's reader misreads more names of one side of than
    // `against`: "-" where only this tree misreads it, "+" where only
    // `against` does; its side, truth, both readings and its bytes.
    const bool wholeFiles = qEnvironmentVariableIntValue("CORPUS_WORSE_FILES") > 0;
    QStringList wholeFileLines;
    std::array<int, 2> bothWays{};
    std::array<int, 2> bothWaysMisread{}; // of those, what this tree's reader misreads
    for (const std::vector<Name> &original : files) {
        std::vector<bool> shared;
        const std::array<int, 2> both = BothWays(original, page, &shared);
        bothWays[0] += both[0];
        bothWays[1] += both[1];
        std::vector<std::vector<Name>> group{original};
        if (twins) {
            std::vector<Name> twin = Twin(original, page);
            if (!twin.empty())
                group.push_back(twin);
        }
        QVector<int> groupMisread(readers, 0);
        QStringList lastMisread;
        for (size_t g = 0; g < group.size(); ++g) {
            const std::vector<Name> &names = group[g];
            const QByteArray file = DeviceList(names);
            QVector<QStringList> read(readers);
            for (int r = 0; r < readers; ++r) {
                read[r] = ReadNames(g_readers.at(r), file, page);
                if (read.at(r).size() != int(names.size()))
                    return false;
            }
            int sideMisread[2][2] = {}; // the file's (not its twin's): against's, this tree's, per side
            QStringList fileNames; // each name of the file: side, truth, against's reading, this tree's
            for (size_t i = 0; i < names.size(); ++i) {
                const int side = names[i].codePage ? 0 : 1;
                ++of[g][side];
                if (against >= 0 && g == 0) {
                    sideMisread[0][side] += read.at(against).at(int(i)) != names[i].text ? 1 : 0;
                    sideMisread[1][side] += read.last().at(int(i)) != names[i].text ? 1 : 0;
                    if (wholeFiles) {
                        const bool againstRight = read.at(against).at(int(i)) == names[i].text;
                        const bool right = read.last().at(int(i)) == names[i].text;
                        fileNames << QStringLiteral("%1 %2 %3: %4 | %5 | %6")
                                         .arg(againstRight == right ? "  " : right ? "+ " : "- ",
                                              side == 0 ? "page" : "utf8", names[i].text, read.at(against).at(int(i)),
                                              read.last().at(int(i)), QString::fromLatin1(names[i].bytes.toHex(' ')));
                    }
                }
                if (against >= 0 && examples.size() < wanted
                    && (read.at(against).at(int(i)) == names[i].text) != (read.last().at(int(i)) == names[i].text)) {
                    examples << QStringLiteral("%1%2 %3: %4 → %5 | %6")
                                    .arg(read.last().at(int(i)) == names[i].text ? "better" : "WORSE",
                                         g > 0 ? " (twin)" : "", side == 0 ? "page" : "utf8", names[i].text,
                                         read.at(against).at(int(i)), read.last().at(int(i)));
                }
                if (g == 0 && shared[i] && read.last().at(int(i)) != names[i].text)
                    ++bothWaysMisread[side];
                for (int r = 0; r < readers; ++r) {
                    if (read.at(r).at(int(i)) == names[i].text)
                        continue;
                    ++misread[g][r][side];
                    ++groupMisread[r];
                    if (r < readers - 1)
                        continue;
                    lastMisread << names[i].text + QStringLiteral(" → ") + read.at(r).at(int(i));
                    // CORPUS_SIDE=page or utf8 keeps the examples of the files
                    // themselves (no twin) of that side's names.
                    const QByteArray only = qgetenv("CORPUS_SIDE");
                    const bool shown = only.isEmpty() || (g == 0 && only == (side == 0 ? "page" : "utf8"));
                    if (against < 0 && shown && examples.size() < wanted)
                        examples << lastMisread.last();
                }
            }
            bool fileWorse = false;
            for (int side = 0; against >= 0 && g == 0 && side < 2; ++side) {
                sidesWorse[side] += sideMisread[1][side] > sideMisread[0][side] ? 1 : 0;
                sidesBetter[side] += sideMisread[1][side] < sideMisread[0][side] ? 1 : 0;
                fileWorse = fileWorse || sideMisread[1][side] > sideMisread[0][side];
            }
            if (fileWorse && wholeFiles)
                wholeFileLines << QStringLiteral("    file %1 (%2 names):").arg(seed).arg(names.size()) << fileNames;
        }
        if (readers > 1
            && groupMisread.last() > *std::min_element(groupMisread.constBegin(), groupMisread.constEnd() - 1)) {
            ++worse;
            worseNames << lastMisread.mid(0, std::max(0, 8 - worseNames.size()));
        }
    }
    PrintLine(page, kind, seed, of[0], misread[0]);
    if (against >= 0)
        std::printf(" | against %s: worse %d/%d better %d/%d files", g_readers.at(against).name, sidesWorse[0],
                    sidesWorse[1], sidesBetter[0], sidesBetter[1]);
    if (bothWays[0] + bothWays[1] > 0)
        std::printf(" | same bytes both ways %d/%d, misread %d/%d", bothWays[0], bothWays[1], bothWaysMisread[0],
                    bothWaysMisread[1]);
    TallyOf(page, kind).worseFiles += worse;
    // Names of random letters (bench_storedtext's corpora) are no one's:
    // where such a name is UTF-8's echo in the code page (wÃœr), reading
    // it as UTF-8 (wÜr) is no fault. They are told, and only real names
    // fail the bench.
    const bool real = !QByteArray(kind).contains("random");
    if (real)
        g_worseFiles += worse;
    std::printf(worse == 0 ? "\n" : real ? " WORSE in %d files\n" : " worse in %d files (random letters)\n", worse);
    if (of[1][0] + of[1][1] > 0) {
        PrintLine(page, QByteArray(kind) + "-twins", seed, of[1], misread[1]);
        std::printf("\n");
    }
    for (const QString &example : examples)
        std::printf("    e.g. %s\n", qPrintable(example));
    for (const QString &example : worseNames)
        std::printf("    worse: %s\n", qPrintable(example));
    for (const QString &line : wholeFileLines)
        std::printf("%s\n", qPrintable(line));
    return of[0][0] + of[0][1] > 0;
}

// A kind of file of names of both sides (whose lone characters are weighed
// with their twins, Twin).
bool IsMixed(const char *kind)
{
    return QByteArray(kind).contains("mixed");
}

// Every kind of file of every code page, its seeds added up: what each
// reader misread, in the code page and in UTF-8, the pure files' first.
void PrintTallies()
{
    std::printf("\nmisread, seeds added up (code page / UTF-8), under each reader:\n%-6s %-34s %-13s", "page", "file", "names");
    for (const BenchReader &reader : g_readers)
        std::printf(" %13s", reader.name);
    std::printf("\n");
    for (const bool pure : {true, false}) {
        for (const Tally &tally : g_tallies) {
            if (tally.pure != pure)
                continue;
            std::printf("%-6s %-34s %6d/%-6d", tally.page.constData(), tally.kind.constData(), tally.of[0], tally.of[1]);
            for (const std::array<int, 2> &misread : tally.misread)
                std::printf(" %6d/%-6d", misread[0], misread[1]);
            std::printf(tally.worseFiles == 0                 ? "\n"
                        : tally.kind.contains("random") ? "  worse in %d files (random letters)\n"
                                                        : "  WORSE in %d files\n",
                        tally.worseFiles);
        }
    }
}

bool Measure(const char *page, const char *kind, unsigned seed, const std::vector<Name> &names, bool twins = false)
{
    return MeasureFiles(page, kind, seed, {names}, twins);
}

// Old UTF-8 files whose only text beyond ASCII is a sign or a one-letter
// word (benchsignfiles.h): each such name alone in a file; small files of
// a few of them beside ASCII names; and files of UTF-8 names of every kind
// (pure, and beside one in ten or half code-page names) with a sign standing
// alone as a word in one name of ten. Drawn from a random source of their
// own, so that the other corpora of the seed stay as they were.
int MeasureSignFiles(const QByteArray &codePage, int count, unsigned seed, const QList<QStringList> &allWords)
{
    int files = 0;
    const char *page = codePage.constData();
    const auto make = [&](const QStringList &texts, bool inCodePage) { return MakeNames(texts, inCodePage, codePage); };
    const std::vector<Name> ascii = make(QStringLiteral("Gate|Lobby 2|Parking B1|Cam 04").split(QLatin1Char('|')), false);
    std::mt19937 random(seed * 7919u + 17u);
    if (seed == 0) {
        std::vector<std::vector<Name>> oneName;
        for (const Name &name : make(LoneSignNames(), false))
            oneName.push_back({name});
        files += MeasureFiles(page, "one-name-signs", seed, oneName, true) ? 1 : 0;
        return files;
    }
    const QStringList lone = LoneSignNames();
    std::vector<std::vector<Name>> small;
    for (int k = 0; k < 400; ++k) {
        QStringList texts;
        for (int n = 2 + int(random() % 3); n > 0; --n)
            texts << lone.at(int(random() % uint(lone.size())));
        std::vector<Name> names = make(texts, false);
        names.insert(names.begin() + long(random() % names.size()), ascii.begin(), ascii.begin() + 1 + long(random() % 3));
        small.push_back(names);
    }
    files += MeasureFiles(page, "small-signs", seed, small, true) ? 1 : 0;
    std::vector<Name> utf8 = make(WordNames(allWords, count - count / 10, &random), false);
    const std::vector<Name> signs = make(LoneSignWordNames(count / 10, &random), false);
    utf8.insert(utf8.end(), signs.begin(), signs.end());
    std::shuffle(utf8.begin(), utf8.end(), random);
    files += Measure(page, "utf8-lonesigns", seed, utf8, true) ? 1 : 0;
    QList<QStringList> pageWords = PageWords(codePage);
    QStringList pageTexts = PatternNames(codePage, count, &random);
    if (pageTexts.isEmpty())
        pageTexts = WordNames(pageWords, count, &random);
    const std::vector<Name> pageNames = make(pageTexts, true);
    for (const int share : {1, 5}) {
        std::vector<Name> mixed(utf8.begin(), utf8.begin() + long(utf8.size() * size_t(10 - share) / 10));
        mixed.insert(mixed.end(), pageNames.begin(), pageNames.begin() + long(pageNames.size() * size_t(share) / 10));
        std::shuffle(mixed.begin(), mixed.end(), random);
        files += Measure(page, share == 1 ? "mixed-lonesigns-90" : "mixed-lonesigns-50", seed, mixed, true) ? 1 : 0;
    }
    return files;
}

// UTF-8 names of the issue's kind: words with a sign in a number's place
// or with ß, and a code page's own word or two beside some of them.
QStringList SignedNames(const QList<QStringList> &pageWords, int count, std::mt19937 *random)
{
    const QStringList places = QString::fromUtf8("Halle Tor Lager Piso Planta Sala Ausgang Eingang Straße Hauptstraße "
                                                 "Fußweg Schloß Außentor Größe Gebäude Büro Puerta Nivel Oficina Garage "
                                                 "Entrée Étage Hof Keller Ofen Depot Zone Raum Kühlhaus")
                                   .split(QLatin1Char(' '));
    QStringList names;
    auto pick = [&](const QStringList &list) { return list.at(int((*random)() % uint(list.size()))); };
    while (names.size() < count) {
        QString name = pick(places);
        const int n = 1 + int((*random)() % 40);
        switch ((*random)() % 9) {
        case 0: name += QStringLiteral(" n°%1").arg(n); break;
        case 1: name = QStringLiteral("%1º ").arg(n % 9 + 1) + name; break;
        case 2: name = QStringLiteral("%1ª ").arg(n % 9 + 1) + name + QStringLiteral(" %1").arg(n); break;
        case 3: name += QStringLiteral(" %1 m²").arg(n); break;
        case 4: name += QStringLiteral(" %1½").arg(n % 9 + 1); break;
        case 5: name += QStringLiteral(" %1 µm").arg(n); break;
        case 6: name += QStringLiteral(" %1 €").arg(n); break;
        case 7: name += QStringLiteral(" ß"); break;
        default: name += QStringLiteral(" %1°C").arg(n); break;
        }
        if (!pageWords.isEmpty() && (*random)() % 3 == 0) {
            const QStringList &pool = pageWords.at(int((*random)() % uint(pageWords.size())));
            name = (*random)() % 2 ? pick(pool) + QLatin1Char(' ') + name : name + QLatin1Char(' ') + pick(pool);
        }
        names << name;
    }
    return names;
}

// Lists the size of a real site's (15 to 150 names), 60 a seed: nine in
// ten names UTF-8 (real words, seven in ten; names with a sign in a
// number's place, two; a sign standing as a word, one) and one in ten the
// code page's (its naming patterns, or its words), or the other way round.
// Drawn from a random source of their own, so that the other corpora of the
// seed stay as they were.
int MeasureSites(const QByteArray &codePage, unsigned seed, const QList<QStringList> &allWords)
{
    const char *page = codePage.constData();
    const QList<QStringList> pageWords = PageWords(codePage);
    int files = 0;
    for (const int utf8Share : {9, 1}) {
        std::mt19937 random(seed * 104729u + unsigned(utf8Share));
        std::vector<std::vector<Name>> sites;
        for (int k = 0; k < 60; ++k) {
            const int size = 15 + int(random() % 136);
            const int utf8Count = size * utf8Share / 10;
            QStringList utf8 = WordNames(allWords, utf8Count - utf8Count * 3 / 10, &random);
            utf8 += SignedNames(pageWords, utf8Count * 2 / 10, &random);
            utf8 += LoneSignWordNames(utf8Count / 10, &random);
            QStringList inPage = PatternNames(codePage, (size - utf8Count) / 2 + 1, &random);
            inPage += WordNames(pageWords, (size - utf8Count) / 2, &random);
            std::vector<Name> names = MakeNames(utf8, false, codePage);
            const std::vector<Name> pageNames = MakeNames(inPage, true, codePage);
            names.insert(names.end(), pageNames.begin(), pageNames.end());
            std::shuffle(names.begin(), names.end(), random);
            sites.push_back(names);
        }
        files += MeasureFiles(page, utf8Share == 9 ? "mixed-sites-90" : "mixed-sites-10", seed, sites, true) ? 1 : 0;
    }
    return files;
}

// Site lists made afresh (benchsitemixes.h), 60 a seed of each share of
// UTF-8 names (50, 90, 99 in 100), every other one kept for checking: the
// reading rule is set by the "-tune" files, and judged by the "-check"
// ones it was not set by.
int MeasureSiteMixes(const QByteArray &codePage, unsigned seed, const QList<QStringList> &allWords)
{
    if (!SiteMixPages().contains(codePage))
        return 0;
    int files = 0;
    for (const int percent : {50, 90, 99}) {
        std::mt19937 random(seed * 7927u + unsigned(percent));
        std::vector<std::vector<Name>> lists[2];
        for (int k = 0; k < 60; ++k)
            lists[k % 2].push_back(SiteMix(codePage, percent, allWords, &random));
        for (int half = 0; half < 2; ++half) {
            const QByteArray kind = "sitemix-" + QByteArray::number(percent) + (half == 0 ? "-tune" : "-check");
            files += MeasureFiles(codePage.constData(), kind.constData(), seed, lists[half], true) ? 1 : 0;
        }
    }
    return files;
}

// bench_storedtext's corpora for the seed, made as it makes them (the same
// random draws in the same order), each measured.
int MeasureBenchCorpora(int count, unsigned seed, const QList<QStringList> &allWords)
{
    int files = 0;
    std::mt19937 random(seed);
    for (const QByteArray codePage : {"CP936", "CP950", "CP932", "CP949", "CP1252", "CP1251"}) {
        const bool singleByte = codePage == "CP1252" || codePage == "CP1251";
        const QStringList letters = CodePageLetters(codePage);
        const QList<QStringList> pageWords = PageWords(codePage);
        if (letters.isEmpty() || pageWords.isEmpty())
            continue;
        const auto make = [&](const QStringList &texts, bool inCodePage) { return MakeNames(texts, inCodePage, codePage); };
        const auto mix = [&](const std::vector<Name> &a, const std::vector<Name> &b) { return MixNames(a, b, &random); };
        const std::vector<Name> pageRandom = make(RandomNames(letters, false, count, &random), true);
        const std::vector<Name> pageReal = make(WordNames(pageWords, count, &random), true);
        const std::vector<Name> utf8Real = make(WordNames(allWords, count, &random), false);
        const std::vector<Name> utf8Random = make(RandomNames(letters, false, count, &random), false);
        std::vector<std::pair<const char *, std::vector<Name>>> corpora = {
            {"bench-page-random", pageRandom},
            {"bench-page-words", pageReal},
            {"bench-utf8-words", utf8Real},
            {"bench-utf8-random", utf8Random},
            {"bench-mixed-random-words", mix(pageRandom, utf8Real)},
            {"bench-mixed-words", mix(pageReal, utf8Real)},
            {"bench-mixed-random", mix(pageRandom, utf8Random)},
        };
        QStringList signs;
        for (const QString &sign : NameSigns()) {
            QByteArray bytes;
            if (Encode(sign, codePage, &bytes))
                signs << sign;
        }
        const std::vector<Name> pageSigns = make(SignNames(pageWords, signs, count, &random), true);
        const std::vector<Name> utf8Signs = make(SignNames(pageWords, signs, count, &random), false);
        corpora.push_back({"bench-page-signs", pageSigns});
        corpora.push_back({"bench-utf8-signs", utf8Signs});
        corpora.push_back({"bench-mixed-signs", mix(pageSigns, utf8Signs)});
        if (singleByte) {
            const std::vector<Name> pageAscii = make(RandomNames(letters, true, count, &random), true);
            corpora.push_back({"bench-page-random-ascii", pageAscii});
            corpora.push_back({"bench-mixed-random-ascii-words", mix(pageAscii, utf8Real)});
        }
        const std::vector<Name> pagePatterns = make(PatternNames(codePage, count, &random), true);
        corpora.push_back({"bench-page-patterns", pagePatterns});
        corpora.push_back({"bench-mixed-patterns-words", mix(pagePatterns, utf8Real)});
        platform::SetSystemCodePage(codePage);
        for (const auto &corpus : corpora)
            files += Measure(codePage.constData(), corpus.first, seed, corpus.second, IsMixed(corpus.first)) ? 1 : 0;
    }
    return files;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    g_readers = BenchReaders();
    std::printf("readers (each line: names in the code page, in UTF-8 | each reader's misread of them, in this order):");
    for (const BenchReader &reader : g_readers)
        std::printf(" %s%s%s", reader.name, *reader.commit ? " " : "", reader.commit);
    std::printf("\n");
    const int count = argc > 1 ? std::atoi(argv[1]) : 4000;
    QList<unsigned> seeds;
    for (int i = 2; i < argc; ++i)
        seeds << unsigned(std::atoi(argv[i]));
    if (seeds.isEmpty())
        seeds << 5 << 77 << 111 << 2024 << 31337;
    QList<QStringList> allWords;
    for (const WordList &list : BenchWords())
        allWords << list.words;
    int files = 0;
    for (const QByteArray codePage : {"CP936", "CP950", "CP932", "CP949", "CP1252", "CP1251"}) {
        if (qEnvironmentVariableIsSet("CORPUS_PAGE") && qgetenv("CORPUS_PAGE") != codePage)
            continue;
        const QList<QStringList> pageWords = PageWords(codePage);
        QStringList signs;
        for (const QString &sign : NameSigns()) {
            QByteArray bytes;
            if (Encode(sign, codePage, &bytes))
                signs << sign;
        }
        platform::SetSystemCodePage(codePage);
        for (const unsigned seed : seeds) {
            std::mt19937 random(seed);
            const auto make = [&](const QStringList &texts, bool inCodePage) { return MakeNames(texts, inCodePage, codePage); };
            const auto mix = [&](std::vector<Name> a, const std::vector<Name> &b, int share) {
                a.resize(a.size() * size_t(share) / 10);
                a.insert(a.end(), b.begin(), b.begin() + long(b.size() * size_t(10 - share) / 10));
                std::shuffle(a.begin(), a.end(), random);
                return a;
            };
            const std::vector<Name> page = make(WordNames(pageWords, count, &random), true);
            const std::vector<Name> utf8 = make(WordNames(allWords, count, &random), false);
            const std::vector<Name> signed8 = make(SignedNames(pageWords, count, &random), false);
            const std::vector<Name> pageSigns = make(SignNames(pageWords, signs, count, &random), true);
            const std::vector<Name> utf8Signs = make(SignNames(pageWords, signs, count, &random), false);
            std::vector<std::pair<const char *, std::vector<Name>>> corpora = {
                {"page-words", page},
                {"utf8-words", utf8},
                {"utf8-signed", signed8},
                {"mixed-words-50", mix(page, utf8, 5)},
                {"mixed-signed-50", mix(page, signed8, 5)},
                {"mixed-signed-90", mix(page, signed8, 9)},
                {"mixed-signed-10", mix(page, signed8, 1)},
                {"mixed-signs-50", mix(pageSigns, utf8Signs, 5)},
                {"mixed-pagesigns-utf8signed", mix(pageSigns, signed8, 5)},
            };
            // The code page's real naming patterns (3楼, K1路, Lobby 大厅, Этаж 3)
            // alone, in UTF-8 alone, and beside UTF-8 names of every kind.
            const std::vector<Name> pagePatterns = make(PatternNames(codePage, count, &random), true);
            const std::vector<Name> utf8Patterns = make(PatternNames(codePage, count, &random), false);
            corpora.push_back({"page-patterns", pagePatterns});
            corpora.push_back({"utf8-patterns", utf8Patterns});
            corpora.push_back({"mixed-patterns-50", mix(pagePatterns, utf8Patterns, 5)});
            corpora.push_back({"mixed-patterns-words-50", mix(pagePatterns, utf8, 5)});
            corpora.push_back({"mixed-patterns-signed-50", mix(pagePatterns, signed8, 5)});
            corpora.push_back({"mixed-patterns-signed-90", mix(pagePatterns, signed8, 9)});
            corpora.push_back({"mixed-patterns-signed-10", mix(pagePatterns, signed8, 1)});
            corpora.push_back({"mixed-patterns-signs-50", mix(pagePatterns, utf8Signs, 5)});
            corpora.push_back({"mixed-patterns-words-10", mix(pagePatterns, utf8, 1)});
            for (const auto &corpus : corpora)
                files += Measure(codePage.constData(), corpus.first, seed, corpus.second, IsMixed(corpus.first)) ? 1 : 0;
            // Each of the code page's names alone in a file of ASCII names
            // (WC 女, CCTV 카, 3楼): a pure list of one name.
            const std::vector<Name> ascii = make(QStringList{QStringLiteral("Gate"), QStringLiteral("Yard 2")}, false);
            std::vector<std::vector<Name>> oneName;
            for (size_t i = 0; i < pagePatterns.size() && i < 600; ++i)
                oneName.push_back({ascii.front(), pagePatterns[i], ascii.back()});
            files += MeasureFiles(codePage.constData(), "one-name-patterns", seed, oneName) ? 1 : 0;
            files += MeasureSignFiles(codePage, count, seed, allWords);
            files += MeasureSites(codePage, seed, allWords);
            files += MeasureSiteMixes(codePage, seed, allWords);
        }
        files += MeasureSignFiles(codePage, count, 0, allWords);
    }
    if (!qEnvironmentVariableIsSet("CORPUS_PAGE")) {
        for (const unsigned seed : seeds)
            files += MeasureBenchCorpora(count, seed, allWords);
    }
    PrintTallies();
    if (g_readers.size() < 2)
        std::printf("no earlier reader was built (no history): nothing to compare with\n");
    else if (g_worseFiles > 0)
        std::printf("FAILED: %d files read worse than under the best earlier reader\n", g_worseFiles);
    return files == 0 || g_worseFiles > 0 ? 1 : 0;
}
