/*
 * Makes the names the benchmark writes and the bytes of the data.xml that carries them. Encode
 * decides what a code page can hold: CodePageLetters and PageWords filter their letters and words
 * through it, and MakeNames drops a text that fails it. RandomNames and WordNames draw texts from
 * such pools, MakeNames pairs each with its bytes, MixNames blends two sets and DeviceList writes
 * the result. The draws share the caller's generator, so changing their order or number changes
 * the names drawn after them.
 */
#include "benchcorpora.h"

#include "benchwords.h"
#include "codepage.h"

#include <algorithm>

#include <iconv.h>

// The text in the code page; false when it cannot write it exactly (or it
// reads back otherwise).
bool Encode(const QString &text, const QByteArray &codePage, QByteArray *out)
{
    iconv_t cd = iconv_open(codePage.constData(), "UTF-8");
    if (cd == (iconv_t)-1)
        return false;
    QByteArray utf8 = text.toUtf8();
    // Four bytes out per UTF-8 byte plus 16 leave room to spare; if iconv ran out of room it would
    // return -1 and the text would count as one the code page cannot write.
    QByteArray bytes(utf8.size() * 4 + 16, '\0');
    char *src = utf8.data();
    char *dst = bytes.data();
    size_t srcLeft = size_t(utf8.size()), dstLeft = size_t(bytes.size());
    // The second call, with no input, flushes what the converter still holds. iconv fails only
    // with -1: a positive result means characters converted inexactly, which the read-back below
    // catches.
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
        // Exactly one code point may come out: in CP1252 the pair C0 41 decodes to "ÀA", two
        // characters, and is dropped, as C0 was considered alone.
        if (ucs.size() != 1 || ucs.first() < 0x80 || !QChar::isLetter(ucs.first()))
            return;
        QByteArray back;
        // Where several byte sequences decode to one letter, only the one Encode writes passes, so
        // no letter is listed twice.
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
        // The letters must not be empty, as the draw below takes a remainder by their count.
        const int length = 2 + int((*random)() % 3);
        QString name;
        bool beyond = false;
        for (int k = 0; k < length; ++k) {
            const bool fromAscii = withAscii && (*random)() % 2 == 0;
            const QStringList &from = fromAscii ? ascii : letters;
            name += from.at(int((*random)() % uint(from.size())));
            beyond = beyond || !fromAscii;
        }
        // An all-ASCII draw is thrown away and drawn again, so the list still reaches the full
        // count.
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
        // The second pool may come out the same as the first, and shows only in names of two words
        // or more.
        const QStringList &second = (*random)() % 3 == 0 ? pools.at(int((*random)() % uint(pools.size()))) : first;
        const int words = 1 + int((*random)() % 3);
        QString name;
        for (int k = 0; k < words; ++k) {
            const QStringList &pool = k == 0 ? first : second;
            const QString word = pool.at(int((*random)() % uint(pool.size())));
            // CJK words run together or with a space, others with a space.
            const bool joined = !name.isEmpty() && word.at(0).unicode() >= 0x2E80 && name.back().unicode() >= 0x2E80;
            // The space is left out half the time, and only between two characters from U+2E80 up:
            // after "大厅" a word starting with a digit or Latin letter gets its space.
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
        // Names of 60 UTF-8 bytes or more are drawn again.
        if (name.toUtf8().size() < 60)
            names << name;
    }
    return names;
}

// IDs run from 1 in the order of the vector, which is how Measure finds the written name again (ID
// - 1); for 3 names they are 1 to 3 and GlobalID is 5. The bytes go in unescaped, so a name must
// hold no quote, ampersand or angle bracket.
QByteArray DeviceList(const std::vector<Name> &names)
{
    QByteArray file = "<?xml version=\"1.0\" ?>\n<GlobalID ID=\"" + QByteArray::number(int(names.size()) + 2)
                      + "\" />\n<DeviceInfo>\n</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n";
    for (size_t i = 0; i < names.size(); ++i)
        file += "        <Org ID=\"" + QByteArray::number(int(i) + 1) + "\" OrgID=\"0\" OrgName=\"" + names[i].bytes
                + "\" />\n";
    return file + "    </Org>\n</OrgInfo>\n";
}


QList<QStringList> PageWords(const QByteArray &codePage)
{
    QList<QStringList> pageWords;
    for (const WordList &list : BenchWords()) {
        QStringList kept;
        for (const QString &word : list.words) {
            QByteArray bytes;
            // Only pure ASCII words are the same in UTF-8 and Latin-1, so the comparison leaves
            // them out.
            if (word.toUtf8() != word.toLatin1() && Encode(word, codePage, &bytes))
                kept << word;
        }
        if (kept.size() >= 5)
            pageWords << kept;
    }
    return pageWords;
}

// The result can be shorter than the texts.
std::vector<Name> MakeNames(const QStringList &texts, bool inCodePage, const QByteArray &codePage)
{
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
}

// Takes the first half of each set, rounded down, then shuffles so that both encodings are spread
// through the file.
std::vector<Name> MixNames(std::vector<Name> a, const std::vector<Name> &b, std::mt19937 *random)
{
    a.resize(a.size() / 2);
    a.insert(a.end(), b.begin(), b.begin() + long(b.size() / 2));
    std::shuffle(a.begin(), a.end(), *random);
    return a;
}
