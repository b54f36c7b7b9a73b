// Alarm list figures:
//  1. alarms per second through the list window's insertion slot, with the
//     log on a file and the table holding up to 1,000 rows;
//  2. a 200-row search by time range in an alarm log of 1,000,000 rows.
//
//   bench_alarmlist [alarms] [logRows]

#include "alarms/alarmnoticewidget.h"
#include "core/appcontext.h"
#include "core/initlanguage.h"
#include "data/datamanager.h"
#include "data/logdatabase.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QVariant>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool Write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

const char kData[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<GlobalID ID=\"20\" />\n<DeviceInfo>\n"
    "    <Device ID=\"10\" bIp=\"0\" MAC=\"\" DevName=\"Gate\" Adress=\"127.0.0.10\" Port=\"8000\" UserName=\"u\" "
    "PassWord=\"\" TotalChannel=\"16\" DigitChannel=\"0\" AlarmChannel=\"4\" DevFac=\"0\" DevType=\"1\" OrgID=\"1\" />\n"
    "</DeviceInfo>\n<OrgInfo>\n    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\">\n"
    "        <Org ID=\"1\" OrgID=\"0\" OrgName=\"North\" />\n    </Org>\n</OrgInfo>\n";
} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ORV3_TIPS_AUTOCLOSE", "1");
    QApplication app(argc, argv);
    const int alarms = argc > 1 ? std::atoi(argv[1]) : 3000;
    const int logRows = argc > 2 ? std::atoi(argv[2]) : 1000000;

    QTemporaryDir dir;
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    Write(dir.filePath(QStringLiteral("User/admin/data.xml")), kData);
    Write(dir.filePath(QStringLiteral("User/Config.ini")), "[Basic]\nLanguage=English\n");
    CAppContext::SetProgramFolder(bin);
    CAppContext::GetInstance();
    CDataManager *data = CDataManager::GetInstance();
    data->SetProgramFolder(bin);
    data->m_userName = QStringLiteral("admin");
    data->m_userFolder = dir.filePath(QStringLiteral("User/admin"));
    data->LoadAll();

    // 1. Live insertion: motion alarms shown in category 0.
    {
        CAlarmNoticeWidget window;
        CAppContext *context = CAppContext::GetInstance();
        const qint64 now = QDateTime::currentSecsSinceEpoch();
        std::vector<int> ids;
        ids.reserve(size_t(alarms));
        for (int i = 0; i < alarms; ++i) {
            AlarmPoolRecord *r = context->NewAlarmRecord();
            r->deviceId = 10;
            r->channel = quint8(i % 16);
            r->alarmType = 1;
            r->alarmFlag = 1;
            r->handled = 0;
            r->time = now;
            ids.push_back(r->id);
        }
        const Clock::time_point start = Clock::now();
        int maxRows = 0;
        for (int id : ids) {
            window.slot_InsertOneAlarmToTalbe(id);
            maxRows = qMax(maxRows, window.Table()->rowCount());
        }
        const double ms = MsSince(start);
        window.WaitForPurge();
        std::printf("live insertion: %d alarms in %.1f ms = %.0f alarms/s (target >= 200); rows at most %d, at end %d\n",
                    alarms, ms, alarms * 1000.0 / ms, maxRows, window.Table()->rowCount());
    }

    // The log's own share: one committed insert per alarm.
    {
        AlarmPoolRecord r = {};
        r.deviceId = 10;
        r.alarmType = 1;
        r.time = QDateTime::currentSecsSinceEpoch();
        const int n = 300;
        const Clock::time_point start = Clock::now();
        for (int i = 0; i < n; ++i)
            data->m_logDb.InsertAlarm(r);
        const double ms = MsSince(start);
        std::printf("log inserts alone: %d in %.1f ms = %.0f rows/s\n", n, ms, n * 1000.0 / ms);
    }

    // 2. Search: fill admin's alarm log in one transaction, then time a
    //    200-row search in the middle of its time range.
    {
        const QString path = data->m_logDb.DatabasePath();
        const qint64 base = QDateTime(QDate(2024, 1, 1), QTime(0, 0)).toSecsSinceEpoch();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench-fill"));
            db.setDatabaseName(path);
            db.open();
            QSqlQuery q(db);
            const Clock::time_point fill = Clock::now();
            db.transaction();
            q.prepare(QStringLiteral("INSERT INTO \"adminalarm\"(devID,channelNo,alarmType,receiveTime)VALUES(?,?,?,?)"));
            for (int i = 0; i < logRows; ++i) {
                q.addBindValue(10);
                q.addBindValue(i % 16);
                q.addBindValue(i % 8);
                q.addBindValue(CLogDatabase::TimeText(base + i));
                q.exec();
            }
            db.commit();
            std::printf("log filled: %d rows in %.0f ms\n", logRows, MsSince(fill));
            q.clear();
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("bench-fill"));

        std::vector<AlarmPoolRecord> out(200);
        for (double at : {0.1, 0.5, 0.9}) {
            AlarmLogQuery query;
            query.deviceId = 10;
            query.alarmType = 1;
            query.start = base + qint64(logRows * at);
            query.end = query.start + 3600 * 24;
            query.limit = 200;
            const Clock::time_point start = Clock::now();
            const int found = data->m_logDb.SearchAlarms(query, out.data());
            std::printf("search at %2.0f%% of %d rows: %d rows in %.2f ms (target < 20 ms)\n", at * 100, logRows, found,
                        MsSince(start));
        }
    }
    CDataManager::ReleaseInstance();
    return 0;
}
