#ifndef TVWALLFIXTURE_H
#define TVWALLFIXTURE_H

#include "data/datamanager.h"
#include "devicetreefixture.h"
#include "widgetfixture.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include <memory>

// A run folder for the TV-wall tests: icons of one colour each (div1 red,
// div4 green, close_gray blue) and a user "admin" whose data.xml holds
// decoder 7 "Wall seven", decoder 8 (no name, address 127.0.0.8) and
// camera 9, all in the root group.
class CTvWallFixture : public CWidgetFixture
{
public:
    void Activate()
    {
        Write(QStringLiteral("Resources/icons/IconSetting.Conf"),
              "[MainWnd]\ndiv1=div1.png\ndiv4=div4.png\nclose_gray=close.png\n");
        Picture(QStringLiteral("Resources/icons/div1.png"), QColor(Qt::red));
        Picture(QStringLiteral("Resources/icons/div4.png"), QColor(Qt::green));
        Picture(QStringLiteral("Resources/icons/close.png"), QColor(Qt::blue));
        CWidgetFixture::Activate("TVWall.NO Message=Nothing shown\nPrompt=Prompt\nTVWall.No Device=No decoder\n");
    }

    QString UserFolder() const { return Path(QStringLiteral("User/admin")); }
    QString WallFile() const { return UserFolder() + QStringLiteral("/TVWall.xml"); }

    // A fresh data store over the user's data.xml.
    static CDataManager *LoadStore(const QString &userFolder) { return LoadDeviceStore(userFolder, kData); }

    static constexpr const char *kData =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n"
        "<GlobalID ID=\"20\" />\n"
        "<DeviceInfo>\n"
        "    <Device ID=\"7\" bIp=\"0\" MAC=\"\" DevName=\"Wall seven\" Adress=\"127.0.0.7\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"4\" OrgID=\"0\" />\n"
        "    <Device ID=\"8\" bIp=\"0\" MAC=\"\" DevName=\"\" Adress=\"127.0.0.8\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"4\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"4\" OrgID=\"0\" />\n"
        "    <Device ID=\"9\" bIp=\"0\" MAC=\"\" DevName=\"Cam\" Adress=\"127.0.0.9\" Port=\"8000\" UserName=\"u\" PassWord=\"\" TotalChannel=\"1\" DigitChannel=\"0\" AlarmChannel=\"0\" DevFac=\"0\" DevType=\"1\" OrgID=\"0\" />\n"
        "</DeviceInfo>\n"
        "<OrgInfo>\n"
        "    <Org ID=\"0\" OrgID=\"0\" OrgName=\"Root\" />\n"
        "</OrgInfo>\n";
};

// Sends one mouse event to the widget at its local point.
inline bool SendMouse(QWidget *w, QEvent::Type type, const QPoint &local, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, local, w->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
    return event.isAccepted();
}

// The same at a global point (the grips read only the global position).
inline void SendMouseGlobal(QWidget *w, QEvent::Type type, const QPoint &global, Qt::MouseButton button,
                            Qt::MouseButtons buttons)
{
    QMouseEvent event(type, w->mapFromGlobal(global), global, button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// A left-button drag from one local point of the widget to another.
inline void Drag(QWidget *w, const QPoint &from, const QPoint &to)
{
    SendMouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    SendMouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
}

inline void SendKeyRelease(QWidget *w, int key)
{
    QKeyEvent event(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

// Answers the next message box by pressing its button ("m_OKBtn" or
// "m_CancelBtn"). Asked() tells whether one showed.
class CTipsAnswer
{
public:
    explicit CTipsAnswer(const char *button)
        : m_button(QString::fromLatin1(button))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                if (!w->isVisible() || !w->inherits("TipsDlg"))
                    continue;
                auto *button = w->findChild<QAbstractButton *>(m_button);
                if (!button)
                    continue;
                ++m_asked;
                m_timer.stop();
                QTest::mouseClick(button, Qt::LeftButton);
                return;
            }
        });
        m_timer.start();
    }
    int Asked() const { return m_asked; }

private:
    QString m_button;
    QTimer m_timer;
    int m_asked = 0;
};

// Deletes what deleteLater scheduled.
inline void RunDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

#endif
