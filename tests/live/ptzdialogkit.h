// Helpers of the PTZ set-up dialog tests: the records a dialog posts, answers to them, the widgets of a form,
// and the message boxes a dialog raises.
#ifndef PTZDIALOGKIT_H
#define PTZDIALOGKIT_H

#include "core/appcontext.h"
#include "data/playwndinfo.h"
#include "hub/mdlmessage.h"
#include "widgets/tipsdlg.h"

#include <QApplication>
#include <QLabel>
#include <QList>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>

// The answer of the configuration module to a request: the request's words with kind 1 and the result.
inline MdlMessage AnswerTo(const MdlMessage &request, int result = 0)
{
    MdlMessage answer = request;
    answer.kind = MDL_KIND_RESPONSE;
    answer.result = result;
    return answer;
}

// Sets the live pane's video state (1: live video shown).
inline void SetPaneState(int pane, int state)
{
    CAppContext::GetInstance()->GetLivePane(pane)->state = state;
}

// The texts of one table column, top to bottom ("-" for a missing cell).
inline QStringList Column(const QTableWidget *table, int column)
{
    QStringList out;
    for (int row = 0; row < table->rowCount(); ++row) {
        const QTableWidgetItem *item = table->item(row, column);
        out << (item ? item->text() : QStringLiteral("-"));
    }
    return out;
}

// Answers every message box raised while it lives with OK, keeping the texts of its labels.
class TipWatcher : public QObject
{
public:
    TipWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *tip = qobject_cast<TipsDlg *>(w);
                if (!tip || !tip->isVisible())
                    continue;
                QStringList texts;
                for (const QLabel *label : tip->findChildren<QLabel *>())
                    if (!label->text().isEmpty())
                        texts << label->text();
                shown << texts;
                tip->onOkClicked();
            }
        });
        m_timer.start(20);
    }
    QList<QStringList> shown;

private:
    QTimer m_timer;
};

#endif
