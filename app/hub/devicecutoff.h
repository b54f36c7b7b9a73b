#ifndef DEVICECUTOFF_H
#define DEVICECUTOFF_H

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

class CNetSdkInterface;

// What a close does to the work that waits on devices, so that it never waits on one. Once cut off, no login goes on
// into an adapter, a login waiting for a name look-up or a DDNS query stops waiting, and every adapter ends at once
// what is under way on its logins (logins being made, stream, talk and playback stops, requests: its clean-up), then
// is set up again for a later start. Shared by the login module and the hub's close; every member from any thread.
class CDeviceCutOff
{
public:
    explicit CDeviceCutOff(std::vector<CNetSdkInterface *> adapters);

    // Any number of times: each call cuts the adapters off again (one call at a time), so that a call that entered an
    // adapter as the last cut-off came is cut off too.
    void CutOff();
    bool IsCutOff() const;

    // Runs step on a thread of its own and waits for it: true with its result in *out, or false at once when the
    // cut-off comes first. The step is given the cut-off flag: a step that looks at it (a host-name look-up, a DDNS
    // query) ends soon after the cut-off; one that cannot ends within its own time-out. Either way its result is
    // dropped, it must hold nothing of the caller's, and its thread is joined by JoinLeftWork, never left to run
    // past the end of the program.
    template <class T>
    bool Await(std::function<T(const std::atomic<bool> &cutOff)> step, T *out)
    {
        auto slot = std::make_shared<Slot<T>>();
        std::shared_ptr<Signal> signal = m_signal;
        auto ended = std::make_shared<std::atomic<bool>>(false);
        std::thread worker;
        try {
            worker = std::thread([signal, slot, step, ended] {
                T value = step(signal->cancel);
                {
                    std::lock_guard<std::mutex> lock(signal->lock);
                    slot->value = std::move(value);
                    slot->done = true;
                }
                signal->wake.notify_all();
                WorkEnded(ended);
            });
        } catch (const std::system_error &) {
            // No thread to be had: the step runs here, as it would without a close.
            *out = step(signal->cancel);
            return !IsCutOff();
        }
        bool done;
        {
            std::unique_lock<std::mutex> lock(signal->lock);
            signal->wake.wait(lock, [&] { return slot->done || signal->cutOff; });
            done = slot->done;
            if (done)
                *out = std::move(slot->value);
        }
        if (done)
            worker.join();
        else
            Leave(std::move(worker), std::move(ended));
        return done;
    }
    template <class T>
    bool Await(std::function<T()> step, T *out)
    {
        return Await<T>(std::function<T(const std::atomic<bool> &)>([step](const std::atomic<bool> &) { return step(); }),
                        out);
    }

    // Joins the threads of the steps that cut-offs left (and of the end's log-outs left running), waiting up to
    // boundMs for those still running; called at the end of the program, after the hub has gone. A step still running
    // after that (only one stuck past its own time-out) is left, and is told in the debug output; returns how many
    // were left so.
    static int JoinLeftWork(int boundMs = 1000);
    // Steps left and not yet joined (tests).
    static int LeftWorkCount();
    // Other work of the end that may outlive its bound (the end's log-outs) is left and joined the same way: the
    // thread sets its flag through WorkEnded as its last step, and is left here once its owner stops waiting.
    static void Leave(std::thread worker, std::shared_ptr<std::atomic<bool>> ended);
    static void WorkEnded(const std::shared_ptr<std::atomic<bool>> &ended);

private:
    struct Signal
    {
        std::mutex lock;
        std::condition_variable wake;
        bool cutOff = false;
        std::atomic<bool> cancel{false}; // the same, for the steps to look at without the lock
    };
    template <class T>
    struct Slot
    {
        T value{};
        bool done = false;
    };

    const std::vector<CNetSdkInterface *> m_adapters;
    const std::shared_ptr<Signal> m_signal = std::make_shared<Signal>();
    std::mutex m_cutOffLock; // one adapter cut-off at a time
};

#endif
