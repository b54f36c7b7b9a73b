#ifndef MODALANSWER_H
#define MODALANSWER_H

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QtTest>

#include <functional>

// Answers the modal windows a call opens, the way a person would: every few
// milliseconds the modal window on top, when of the class, is handed to the
// answer, which presses its buttons and returns true when it answered.
class ModalAnswer
{
public:
    ModalAnswer(const char *className, std::function<bool(QWidget *)> answer)
        : m_className(className), m_answer(std::move(answer))
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Only the window on top of the modal stack takes input.
            QWidget *w = QApplication::activeModalWidget();
            if (!w || !w->isVisible() || !w->inherits(m_className))
                return;
            auto *tip = w->findChild<QLabel *>(QStringLiteral("m_Tips"));
            // The box may break a long file name with zero-width spaces.
            const QString text = tip ? tip->text().remove(QChar(0x200B)) : QString();
            if (m_answer(w)) {
                ++m_answered;
                m_texts << text;
            }
        });
        m_timer.start();
    }

    // Presses the named button of every TipsDlg, counting them.
    static std::function<bool(QWidget *)> Press(const char *button)
    {
        const QString name = QString::fromLatin1(button);
        return [name](QWidget *w) {
            auto *b = w->findChild<QAbstractButton *>(name);
            if (!b)
                return false;
            QTest::mouseClick(b, Qt::LeftButton);
            return true;
        };
    }

    int Answered() const { return m_answered; }
    // The texts of the answered message boxes.
    QStringList Texts() const { return m_texts; }

private:
    const char *m_className;
    std::function<bool(QWidget *)> m_answer;
    QTimer m_timer;
    int m_answered = 0;
    QStringList m_texts;
};

#endif
