/*
 * Makes names of one or two words with a number and a sign, and holds a fixed list of one-letter
 * names. SignNames picks a word list, builds the words, then sets sign and number around them in
 * one of four layouts.
 */
#include "benchsigns.h"

namespace {

// Words of German and French place names, with ß, umlauts and accents.
const char kPlaceWords[] = "Ausgang Eingang Straße Hauptstraße Gäßchen Tür Büro Küche Lager Hof Tor Garage Brücke "
                           "Gebäude Halle Schloß Fußweg Außentor Größe Keller Dachboden Süd Nord Ost West Rue Église "
                           "Entrée Sortie Allée Bâtiment Porte Hôtel Cour Escalier Étage Salle Parking Quai Gare "
                           "Château Forêt Caméra Sécurité Accès Réception";

} // namespace

QStringList NameSigns()
{
    return QString::fromUtf8("° º ª № § ² ³ · ±").split(QLatin1Char(' '));
}

QStringList SignNames(const QList<QStringList> &pools, const QStringList &signs, int count, std::mt19937 *random)
{
    // Empty parts are kept here, so a double space in kPlaceWords would give an empty word.
    const QStringList places = QString::fromUtf8(kPlaceWords).split(QLatin1Char(' '));
    QStringList names;
    // Without signs the loop never starts, which avoids a remainder by zero below.
    while (names.size() < count && !signs.isEmpty()) {
        // One list serves both words, so they share a language. Each list in `pools` must hold at
        // least one word.
        const QStringList &pool = pools.isEmpty() || (*random)() % 2 == 0 ? places : pools.at(int((*random)() % uint(pools.size())));
        QString name = pool.at(int((*random)() % uint(pool.size())));
        if ((*random)() % 2 == 0)
            name += QLatin1Char(' ') + pool.at(int((*random)() % uint(pool.size())));
        const QString sign = signs.at(int((*random)() % uint(signs.size())));
        const QString number = QString::number(1 + (*random)() % 120);
        switch ((*random)() % 4) {
        case 0:
            name += QStringLiteral(" n") + sign + number; // n°85
            break;
        case 1:
            name += QStringLiteral(" N") + sign + QLatin1Char(' ') + number; // Nº 3
            break;
        case 2:
            name = number + sign + QLatin1Char(' ') + name; // 2º Piso
            break;
        default:
            name += QLatin1Char(' ') + sign + number; // №5
            break;
        }
        // Counts bytes, not letters: 20 letters of three bytes already reach 60. A name that long
        // is dropped and another drawn.
        if (name.toUtf8().size() < 60)
            names << name;
    }
    return names;
}

QStringList OneLetterNames()
{
    return QString::fromUtf8("Б Я É 东 Ω Ü Ж Д Ä Ö Ñ Ç Ø Å Ł 北 南 門 一 가 나 あ ア Σ Δ").split(QLatin1Char(' '));
}
