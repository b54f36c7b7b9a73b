// What the main-window tests of device logins read back: the system notices of a device, and the refusals a
// simulated device journaled.
#ifndef NOTICEKIT_H
#define NOTICEKIT_H

#include "alarms/alarmnoticewidget.h"
#include "core/initlanguage.h"
#include "devsimfixture.h"

#include <QTableWidget>

// "Device[name]" as the notices begin.
inline QString DeviceLabel(const QString &name)
{
    return CInitLanguage::Translate(QStringLiteral("Oper.Device")) +
           CInitLanguage::Translate(QStringLiteral("[%1]")).arg(name);
}

inline QString WrongPassword(const QString &name)
{
    return DeviceLabel(name) + CInitLanguage::Translate(QStringLiteral("Tip.Login error:Wrong user name or password"));
}

// Rows of the notice window's shown category whose text is this one.
inline int NoticeRows(CAlarmNoticeWidget *w, const QString &text)
{
    QTableWidget *t = w->Table();
    int n = 0;
    for (int row = 0; row < t->rowCount(); ++row)
        n += t->item(row, 1) && t->item(row, 1)->text() == text;
    return n;
}

// Whether the shown row with this text is painted as a fault (red), in both its cells; false when there is none.
inline bool NoticeRowRed(CAlarmNoticeWidget *w, const QString &text)
{
    QTableWidget *t = w->Table();
    for (int row = 0; row < t->rowCount(); ++row)
        if (t->item(row, 1) && t->item(row, 1)->text() == text)
            return t->item(row, 0)->foreground().color() == QColor(255, 0, 0) &&
                   t->item(row, 1)->foreground().color() == QColor(255, 0, 0);
    return false;
}

// Logins the device refused, from its journal.
inline int Refusals(CDevsimFixture &sim, const QString &device)
{
    int n = 0;
    for (const QString &line : sim.Journal(device))
        n += line.startsWith(QLatin1String("login admin refused"));
    return n;
}

#endif
