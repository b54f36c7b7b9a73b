/*
 * Puts together one random device list holding two encodings at once. SiteMix fixes how many names
 * of each kind to draw, takes them from the templates here (through Draw and Fill) and from word
 * lists (through WordNames), has MakeNames encode each kind, then shuffles them. The draws share
 * one generator, so adding or moving a draw changes the lists that a given seed yields.
 */
#include "benchsitemixes.h"

#include <algorithm>

namespace {

// A site's own names in the code page: '#' a number (1-40), '@' an English
// word, '$' a model code; '|' parts them. Short ones (3楼, Вход) and long
// ones (a building, a floor and a room, a camera's place).
const char *SiteNames(const QByteArray &codePage)
{
    if (codePage == "CP936")
        return "#楼|#F|B#楼|#楼东|#楼西侧|@ 楼|@楼|#号楼#层|#栋#楼走廊|K#路|#路|NVR #路|#通道|#号门|东门 #|"
               "南门岗亭|正门|地下车库 B#|停车场入口|办公楼 #楼|研发中心#楼会议室|食堂|仓库 #|配电房|机房#|"
               "Area 木|WC 女|Cam # 前|Gate 楼|@ 大厅|$ #楼|$ 门口|收费站 #|高速路口 #|楼顶 #|#号岗|小区北门|"
               "#单元门口|电梯厅 #楼|消防通道#";
    if (codePage == "CP950")
        return "#樓|B#樓|#樓東側|@ 樓|#號樓#層|#棟#樓走廊|K#路|#路|NVR #路|#號門|東門 #|南門崗亭|正門|"
               "地下車庫 B#|停車場入口|辦公樓 #樓|研發中心#樓會議室|餐廳|倉庫 #|機房#|禮堂|@ 大廳|$ #樓|$ 門口|"
               "收費站 #|#號崗|社區北門|#單元門口|電梯廳 #樓";
    if (codePage == "CP949")
        return "#층|B#층|#층 동쪽|@ 층|#동 #층|#동 #호|K#번|#번 게이트|정문 #|후문|주차장 B#|지하 주차장|"
               "본관 #층|연구동 #층 회의실|식당|창고 #|기계실#|Cam 키|CCTV 카|@ 로비|$ #층|$ 정문|#번 출입구|"
               "엘리베이터 홀 #층";
    if (codePage == "CP1251")
        return "Этаж #|# этаж|Вход «Север»|Склад №#|Подъезд #|Корпус # этаж #|Парковка Б#|КПП|Проходная №#|"
               "Цех #, ворота|Касса #|Двор|Лифт #|Лестница # этаж|@ Холл|$ вход|Зал «Б»|Улица Мира, #|"
               "Офис # – приёмная|Склад ± #";
    // Nº # and #ª Planta also stand in SignedUtf8Names, so one list can hold the same name in both
    // encodings.
    if (codePage == "CP1252")
        return "Étage #|#e étage|Entrée «Nord»|Tor #°|Lager ½|Kühlraum #°C|Preis # €|Straße #|Büro #|"
               "Café Zoë|Salle n° #|Nº #|#º Piso|#ª Planta|Garagem # – Saída|Caméra $|@ Réception|"
               "Außentor #|Sótano -#|Señal #|Größe #²|Bâtiment # © Mairie|Quai # § B|x² Lab #";
    return "";
}

// UTF-8 names with a sign or a mark names hold, of every kind: after a
// number, standing as a word, inside a word, short and long.
const char *SignedUtf8Names()
{
    return "Etage #½|Ausgang »|« Eingang|Yard ¥|µC-Labor|x² Lab|Kühlraum #°C|Raum # m²|Nº #|Piso #º|"
           "#ª Planta|Bank £|Kasse # €|© Lobby|Zone ±#|Hall # ¾|Tor n°#|Straße # – Nord|Block #³|"
           "Größe #|Fußweg #|Sala ½ @|Entrée n° # © Mairie|@ ¥|@ · #|Lager # ¼";
}

// Goes over the template once and does not look again at what it filled in. "$ #楼" can become
// "C6CN 12楼".
QString Fill(const QString &pattern, std::mt19937 *random)
{
    static const QStringList english = QStringLiteral("Lobby Gate Parking Office Hall Exit Entrance Yard Dock Store "
                                                      "Garden Roof Hallway Canteen")
                                           .split(QLatin1Char(' '));
    static const QStringList models = QStringLiteral("DS-2CD2143 IPC-HFW1230 NVR4216 C6CN AXP-200").split(QLatin1Char(' '));
    QString name;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('#'))
            name += QString::number(1 + (*random)() % 40);
        else if (c == QLatin1Char('@'))
            name += english.at(int((*random)() % uint(english.size())));
        else if (c == QLatin1Char('$'))
            name += models.at(int((*random)() % uint(models.size())));
        else
            name += c;
    }
    return name;
}

// Templates are drawn with repeats; an empty list gives no names and leaves the generator as it
// was.
QStringList Draw(const QStringList &patterns, int count, std::mt19937 *random)
{
    QStringList names;
    for (int i = 0; i < count && !patterns.isEmpty(); ++i)
        names << Fill(patterns.at(int((*random)() % uint(patterns.size()))), random);
    return names;
}

} // namespace

QList<QByteArray> SiteMixPages()
{
    // Keep in step with the branches of SiteNames; CP932 has none there.
    return {"CP936", "CP950", "CP949", "CP1251", "CP1252"};
}

std::vector<Name> SiteMix(const QByteArray &codePage, int utf8Percent, const QList<QStringList> &allWords,
                          std::mt19937 *random)
{
    const QStringList own = QString::fromUtf8(SiteNames(codePage)).split(QLatin1Char('|'));
    const QStringList signs = QString::fromUtf8(SignedUtf8Names()).split(QLatin1Char('|'));
    // A remainder of 0 gives 15 names, one of 135 gives 150.
    const int size = 15 + int((*random)() % 136);
    // Rounds down: 99 percent of 50 is 49, which leaves one name for the code page. The minimum of
    // 1 keeps both kinds in the list even at 0 or 100 percent; at 100 the list is then drawn one
    // name longer than `size`.
    const int utf8Count = std::max(1, size * utf8Percent / 100);
    const int pageCount = std::max(1, size - utf8Count);
    // A code page's own words too (half of its names where it has them).
    const QList<QStringList> pageWords = PageWords(codePage);
    // The templates take the odd name: of 7, 4 come from here and 3 from the words below.
    QStringList page = Draw(own, pageCount - pageCount / 2, random);
    page += pageWords.isEmpty() ? Draw(own, pageCount / 2, random) : WordNames(pageWords, pageCount / 2, random);
    // Of 49 UTF-8 names, 40 are words and 9 come from the signed templates. With fewer than 5,
    // none is signed.
    QStringList utf8 = WordNames(allWords, utf8Count - utf8Count / 5, random);
    utf8 += Draw(signs, utf8Count / 5, random);
    std::vector<Name> names = MakeNames(utf8, false, codePage);
    // MakeNames leaves out texts the code page cannot write, so the list may end up shorter than
    // the counts above.
    const std::vector<Name> pageNames = MakeNames(page, true, codePage);
    names.insert(names.end(), pageNames.begin(), pageNames.end());
    // Mixes the two encodings, which until here stand in two blocks, UTF-8 first.
    std::shuffle(names.begin(), names.end(), *random);
    return names;
}
