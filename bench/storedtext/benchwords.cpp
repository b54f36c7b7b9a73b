/*
 * Holds the word lists from which names are built, grouped by language or script. Each list is
 * written as one long string and cut into words at the spaces, once, when BenchWords is first
 * called. Later calls return the same lists, so the order of lists and words stays fixed and a
 * seeded draw can be repeated.
 */
#include "benchwords.h"

namespace {

QStringList Split(const char *words)
{
    // Neighbouring string literals join without a gap, so each line of words must end in a space,
    // or its last word runs into the next line's first. A double space does no harm, as empty
    // parts are skipped.
    return QString::fromUtf8(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

} // namespace

const QList<WordList> &BenchWords()
{
    // Some words are here for their bytes: 許功蓋 in CP950 and ソ and 表 in CP932 have the ASCII
    // backslash, 0x5C, as second byte, which a reader going byte by byte can mistake for a
    // character of its own. A list need not fit one code page: the Latin one has both Café, which
    // CP1252 writes, and Łódź, which it cannot.
    static const QList<WordList> lists = {
        {"Chinese", Split("前门 后门 大厅 一楼 二楼 三楼 走廊 楼梯 电梯 车库 停车场 仓库 办公室 会议室 机房 食堂 宿舍 "
                          "医院 学校 东站 西门 南门 北门 围墙 前台 收银台 大门口 摄像机 监控 通道 出口 入口 花园 操场 "
                          "广场 超市 银行 仓储区 实验室 财务室 档案室 门卫室 消防通道 地下室 屋顶 阳台 厨房 客厅 卧室 "
                          "工厂 车间 码头 隧道 桥梁 加油站 教学楼 图书馆 体育馆 球场 泳池 酒店 大堂 东侧 西侧 南侧 "
                          "北侧 左侧 右侧 中间 一号 二号 三号 分机 主楼 副楼 门岗 岗亭 围栏 小区 楼道 电梯厅 配电房 "
                          "水泵房 锅炉房 球机 枪机 半球 云台 录像机 硬盘 通道一 摄像机一 张伟 王芳 李娜 刘洋 陈静")},
        {"Traditional Chinese", Split("醫院 學校 東站 大禮堂 圖書館 門口 樓梯 電梯 停車場 辦公室 會議室 機房 倉庫 "
                                      "走廊 後門 前門 監視器 攝影機 廣場 銀行 車庫 餐廳 大廳 體育館 實驗室 警衛室 "
                                      "陽台 廚房 臥室 東側 西側 許功蓋 小羅 工讀生 臺北 高雄 臺中 新竹 桃園 車站 "
                                      "機場 碼頭 隧道 橋樑 加油站 夜市 廟口 學生 門禁 監控 錄影機")},
        {"Japanese", Split("東京 大阪 京都 横浜 入口 出口 玄関 駐車場 事務所 会議室 倉庫 受付 階段 廊下 カメラ ロビー "
                           "エレベーター ガレージ 正門 裏口 屋上 ソフト 表示 さくら みなと やまのて ひがし 北口 南口 "
                           "西口 東口 一階 二階 監視 通路 店舗 レジ 駅前 工場 倉庫前 庭 ベランダ キッチン 渋谷 新宿 "
                           "品川 池袋 田中 鈴木 佐藤 高橋 防犯カメラ 非常口 通用口 荷捌き場")},
        {"Korean", Split("정문 후문 로비 주차장 사무실 회의실 창고 계단 복도 엘리베이터 카메라 입구 출구 일층 이층 "
                         "식당 학교 병원 은행 서울 부산 마당 옥상 현관 경비실 대전 인천 광주 지하 주방 거실 "
                         "김민수 이지은 박서준 최유리 정문앞 후문쪽")},
        {"Latin", Split("Café Zoë Müller José François Façade Entrée Caméra Côté Crème Garçon Señor Niño Mañana "
                        "Jürgen Straße Tür Büro Eingang Küche Gärten Ålesund Øst Kraków Łódź Gdańsk Źródło Žižkov "
                        "Český Dvůr Ostrów İstanbul Çarşı Ağaç Şişli Göteborg Malmö Reykjavík Þór São Ação Coração "
                        "Hôtel Hôpital Forêt Château Bâtiment Éole Noël Zürich Köln Düsseldorf Málaga Cádiz León "
                        "Córdoba Árvíztűrő Tükörfúrógép Śląsk Přístav Ústí Dalí Renée Chloé Benoît Jérôme Bjørn "
                        "Ærø Señora Añejo Ñandú Übergang Öffnung Ärzte Größe Cafétéria Élysée Aéroport Ålborg "
                        "Ceaușescu Timișoara Brașov Đà Nẵng Hải Phòng Việt Nguyễn")},
        {"Cyrillic", Split("Москва Вход Выход Камера Склад Офис Ворота Двор Лестница Парковка Гараж Коридор Кухня "
                           "Улица Подъезд Этаж Север Юг Восток Запад Санкт-Петербург Київ Львів Їжак Ґанок "
                           "Беларусь Мінск Україна Київська Щит Жёлтый Ёлка Съезд Шлагбаум Касса Зал Крыльцо "
                           "Иванов Петрова Сергей Наталья Новосибирск Екатеринбург Казань Београд Ниш Скопје Љубав "
                           "Њива Ђурђевак Џеп Ћуприја Охрид Софија Пловдив")},
        {"ASCII", Split("Gate Hall Yard Lobby Camera Door North South East West Entrance Exit Parking Office Floor "
                        "Room Garage Stairs IPC NVR DVR Cam PTZ Dome Bullet Zone Area Block Tower")},
    };
    // The lists are static, so the reference stays good after the call and no caller gets a copy
    // unless it makes one.
    return lists;
}
