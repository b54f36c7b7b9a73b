/*
 * Builds names that differ from plain ASCII by one sign or letter. The templates and the character
 * list are crossed in full by LoneSignNames, while LoneSignWordNames draws at random from its own
 * shorter sign list and the same templates.
 */
#include "benchsignfiles.h"

QStringList SignPatterns()
{
    return QString::fromUtf8("Tor n%2|Piso 1%|Halle %|% Lobby|Bank %|Lager 3%|Sala 25 m%|Eingang %5").split(QLatin1Char('|'));
}

QStringList SignsAndLetters()
{
    QStringList signs;
    for (uint c = 0xA1; c < 0x180; ++c) {
        // Up to U+00FF signs count as well as letters; above it, letters only.
        if (c != 0xAD && (c <= 0xFF || QChar::isLetter(c)))
            signs << QString::fromUcs4(&c, 1);
    }
    return signs;
}

QStringList LoneSignNames()
{
    QStringList names;
    for (const QString &pattern : SignPatterns()) {
        // Replaces in a copy, so the template keeps its '%' for the next sign.
        for (const QString &sign : SignsAndLetters())
            names << QString(pattern).replace(QLatin1Char('%'), sign);
    }
    return names;
}

QStringList LoneSignWordNames(int count, std::mt19937 *random)
{
    const QStringList patterns = SignPatterns();
    const QStringList signs = QString::fromUtf8("© ® £ ¥ € ° º ª ² ³ ½ ¼ ¾ µ § ¶ · ± × ¢ ¤ ¦ ¿ ¡ «").split(QLatin1Char(' '));
    const QStringList words = QStringLiteral("Lobby Gate Parking Office Hall Exit Yard Dock Store Shop Bank").split(QLatin1Char(' '));
    QStringList names;
    while (names.size() < count) {
        const QString sign = signs.at(int((*random)() % uint(signs.size())));
        const QString word = words.at(int((*random)() % uint(words.size())));
        switch ((*random)() % 4) {
        case 0: names << sign + QLatin1Char(' ') + word; break; // © Lobby
        case 1: names << word + QLatin1Char(' ') + sign; break; // Bank £
        // Remainders 2 and 3 both land here, so about half the names come from the templates.
        default: names << QString(patterns.at(int((*random)() % uint(patterns.size())))).replace(QLatin1Char('%'), sign); break;
        }
    }
    return names;
}
