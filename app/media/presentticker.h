#ifndef PRESENTTICKER_H
#define PRESENTTICKER_H

#include <QObject>

#include <condition_variable>
#include <mutex>
#include <vector>

class QTimer;

// Hands the panes' new pictures to the GUI thread in batches, once every few milliseconds while pictures arrive,
// instead of one cross-thread event per picture. With many panes each picture's event costs a wake of the GUI thread
// and a system call on the drawing thread that cost more than painting the picture; a batch paints all panes that
// have a new picture in one pass. The first picture after a pause is presented at once.
class CPresentTicker : public QObject
{
    Q_OBJECT
public:
    class Client
    {
    public:
        // On the GUI thread: show the newest picture.
        virtual void PresentNow() = 0;

    protected:
        ~Client() = default;
    };

    static constexpr int kIntervalMs = 10;
    // Ticks without a picture before the timer stops.
    static constexpr int kIdleTicks = 20;

    // Made on first use; lives on the application's thread until the process ends.
    static CPresentTicker &Instance();

    // From any thread: the client is presented on the GUI thread at the next tick.
    void Request(Client *client);
    // The client is not presented after this returns (waits for a batch that is presenting now).
    void Forget(Client *client);

    bool Ticking() const;

private slots:
    void slot_Start();
    void slot_Tick();

private:
    CPresentTicker();
    bool Drain();

    mutable std::mutex m_mutex;
    std::condition_variable m_drained;
    std::vector<Client *> m_pending;
    std::vector<Client *> m_presenting;  // the batch presenting now
    bool m_draining = false;
    bool m_ticking = false;
    int m_idle = 0;
    QTimer *m_timer = nullptr;
};

#endif
