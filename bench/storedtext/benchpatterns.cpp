/*
 * Turns fixed templates into random names for one code page. PatternNames takes the page's
 * template string, cuts it at '|', and copies randomly chosen templates letter by letter, putting
 * a number, a model code or an English word where a mark stands. Each choice advances the caller's
 * generator, so the order of the draws decides the names. The names are Unicode text; nothing here
 * encodes them.
 */
#include "benchpatterns.h"

namespace {

// Patterns of a code page's names: '#' is a number (1-30), '%' a number of
// two or three digits, '@' a model code, '&' an English word; '|' parts
// patterns. The names of a real site's list, as installers type them.
const char *Patterns(const QByteArray &codePage)
{
    // The marks cannot be written as plain letters: a '#', '%', '@', '&' or '|' in a template is
    // replaced or splits it. Other characters stay as typed, so #0楼AXP with 7 drawn becomes
    // 70楼AXP. Entries such as WC 女 leave a single double-byte letter beside ASCII.
    if (codePage == "CP936")
        return "#楼|B#楼|F#楼|#楼大厅|#楼-A|#楼 Lobby|&楼|& 楼|#0楼AXP|#层|B#层|#号楼|#号楼#单元|#栋#单元|#单元#楼|#号门|"
               "东门|南门 #|北门#|西门 岗亭|大门|正门 #|后门|侧门#|门口 #|#号|#号机|#路|K#路|NVR #路|#路口|路 #|"
               "#路公交站|中山路 #号|人民路#|解放路 #|#室|%室|会议室#|会议室 %|机房 #|监控室|#号仓库|仓库#|车库 B#|"
               "停车场 B#|停车场#号口|Lobby 大厅|& 大厅|Parking 停车场|Gate #号门|Office 办公室|#楼 & |@ 门口|@ #楼|"
               "@摄像机#|IPC摄像机#|IPC #楼|录像机#|录像机 #路|NVR录像机#|硬盘录像机 #|陆家嘴 #|陆家嘴#号门|卢湾区 #|"
               "卢湾 &|鲁迅公园 #|露台 #|炉房#|大楼 #|楼梯 #|#楼楼梯|电梯#|#号电梯|走廊 #|前台|收银台#|超市 #|食堂#楼|"
               "宿舍#栋|#栋#楼|厂区 #|围墙#|东区 #|A区#楼|C座 #楼|#期#栋|每层 #|WC 女|女厕 #|#楼女厕|Area 木|木工房 #|"
               "#楼会议室|Zone 东|Cam 前门";
    if (codePage == "CP950")
        return "#樓|B#樓|F#樓|#樓大廳|#樓 Lobby|&樓|#層|#號樓|#號門|大門|正門 #|後門|側門#|門口 #|#號|#路|K#路|NVR #路|"
               "#路口|路 #|中山路 #號|羅斯福路 #段|羅斯福路#|簡報室 #|#樓簡報室|禮堂 #|大禮堂|職員室#|職員停車場|織造廠 #|"
               "糧倉#|翻譯室|#室|%室|會議室#|會議室 %|機房 #|監控室|#號倉庫|倉庫#|車庫 B#|停車場 B#|Lobby 大廳|& 大廳|"
               "Parking 停車場|Gate #號門|@ 門口|@ #樓|@攝影機#|IPC攝影機#|錄影機#|錄影機 #路|電梯#|走廊 #|櫃台|"
               "宿舍#棟|#棟#樓|A區#樓|C棟 #樓|Cam 警|警衛室 #|#樓會議室|WC 女|Area 木";
    // The half-width katakana (ｶﾒﾗ) take one byte a letter in CP932 and the full-width (カメラ) two,
    // so the names cover both forms.
    if (codePage == "CP932")
        return "#階|B#階|#F|#階ロビー|#階 Lobby|&階|#番|#番ゲート|#号室|%号室|#号棟|正門|裏口|通用口 #|駐車場 B#|"
               "駐車場#|エントランス|ロビー &|Lobby ロビー|& 玄関|受付|会議室#|会議室 %|倉庫#|#号倉庫|事務所 #|"
               "@カメラ#|IPCカメラ#|@ #階|NVR #ch|録画機#|ｶﾒﾗ#|ｶﾒﾗ #|ｹﾞｰﾄ #|ﾛﾋﾞｰ|ﾁｭｳｼｬｼﾞｮｳ #|ﾃｽﾄ#|ｴﾚﾍﾞｰﾀｰ#|"
               "エレベーター#|階段 #|通路#|#丁目|#番地|東京 #|大阪#|#号線";
    if (codePage == "CP949")
        return "#층|B#층|#층 로비|#층 Lobby|&층|#동|#동 #호|%호|#번|#번 게이트|정문|후문|정문 #|주차장 B#|주차장#|"
               "로비 &|Lobby 로비|& 현관|창고 #|창고#|#번 창고|사무실 #|회의실#|회의실 %|@ 카메라#|IPC 카메라#|@ #층|"
               "NVR #채널|녹화기#|엘리베이터#|계단 #|통로#|첫째 #|둘째 #|청사 #|천안 #|철문 #|체육관|책방 #|채널 #|"
               "처리장 #|A동 #층|#단지 #동|CCTV 카|Cam 키|카메라 #|키 #|#층 카페";
    if (codePage == "CP1252")
        return "Étage #|#e étage|#er étage|Bâtiment #|Salle #|Salle %|Entrée Nord|Entrée #|Tor #|Straße #|Büro #|"
               "Lobby Réception|Parkhaus Ebene -#|Küche #|Café #|Caméra #|Caméra @|Quai n°#|Porte N° #|Nº #|#º Piso|"
               "#ª Planta|Sótano -#|Garagem #|Recepção|Escritório #|Depósito #|Cámara #|Pasillo #|Tür #|Außentor #|"
               "Zone & #|Hall & #|@ Caméra|Gebäude #|Süd #|Größe #";
    if (codePage == "CP1251")
        return "Этаж #|# этаж|Корпус #|Подъезд #|Вход #|Склад №#|Офис #|Офис %|Парковка B#|Lobby Холл|Камера #|"
               "Камера @|Ворота #|КПП #|Проходная #|Цех #|Лестница #|Лифт #|Коридор #|Зал #|Касса #|Двор #|"
               "Улица Ленина #|ул. Мира #|Блок Б|Зона Я|Секция #|Этаж #, холл|@ вход|IPC Камера #|Офис & #|Склад & #";
    return "";
}

} // namespace

// The same generator state gives the same names again. Names may repeat, as nothing filters
// duplicates.
QStringList PatternNames(const QByteArray &codePage, int count, std::mt19937 *random)
{
    const QStringList patterns = QString::fromUtf8(Patterns(codePage)).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    const QStringList models = QStringLiteral("DS-2CD2143 IPC-HFW1230 NVR4216 XVR5108 AXP-200 HIK-7608 DH-SD49 C6CN").split(QLatin1Char(' '));
    const QStringList english = QStringLiteral("Lobby Gate Parking Office Hall Exit Entrance Yard Dock Store").split(QLatin1Char(' '));
    QStringList names;
    // Must come before the loop: pick takes a remainder by the list's size, which would divide by
    // zero on an empty list.
    if (patterns.isEmpty())
        return names;
    // Returns a copy of the entry. The unsigned cast keeps the remainder between 0 and size - 1.
    auto pick = [&](const QStringList &list) { return list.at(int((*random)() % uint(list.size()))); };
    while (names.size() < count) {
        QString name;
        for (const QChar c : pick(patterns)) {
            if (c == QLatin1Char('#'))
                name += QString::number(1 + (*random)() % 30);
            else if (c == QLatin1Char('%'))
                name += QString::number(10 + (*random)() % 990);
            else if (c == QLatin1Char('@'))
                name += pick(models);
            else if (c == QLatin1Char('&'))
                name += pick(english);
            else
                name += c;
        }
        // A template may end in a space, as "#楼 & " does: "12楼 Gate " is kept as "12楼 Gate".
        names << name.trimmed();
    }
    return names;
}
