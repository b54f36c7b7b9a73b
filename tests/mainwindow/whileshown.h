#ifndef WHILESHOWN_H
#define WHILESHOWN_H

// Answers the modal windows and menus a main-window test opens, from inside their own loops.
#include "mainwindow/mainwidget.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <functional>

// Calls act on every visible top-level window or popup of type T while f runs (the modal loops f opens).
template <typename T, typename F>
int WhileShown(std::function<void(T *)> act, F f)
{
    int seen = 0;
    QTimer poll;
    bool busy = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (busy)
            return;
        busy = true;
        QList<QWidget *> candidates = QApplication::topLevelWidgets();
        if (QWidget *popup = QApplication::activePopupWidget())
            candidates.prepend(popup);
        // The first visible window of the type (a popup first); for QWidget, each until one is not the main window.
        for (QWidget *top : candidates) {
            T *t = qobject_cast<T *>(top);
            if (t && t->isVisible() && !qobject_cast<CMainWidget *>(top)) {
                ++seen;
                act(t);
                break;
            }
        }
        busy = false;
    });
    poll.start(20);
    f();
    poll.stop();
    return seen;
}

// Chooses the menu entry with that data once the menu's loop runs.
inline void Choose(QMenu *menu, int data)
{
    for (QAction *a : menu->actions())
        if (a->data().toInt() == data) {
            QMetaObject::invokeMethod(
                menu,
                [menu, a] {
                    menu->setActiveAction(a);
                    QTest::keyClick(menu, Qt::Key_Return);
                },
                Qt::QueuedConnection);
            return;
        }
    menu->close();
}

#endif
