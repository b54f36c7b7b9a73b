#ifndef DEVICECUTOFF_H
#define DEVICECUTOFF_H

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
    // cut-off comes first. A step cannot be interrupted (a host-name look-up, a DDNS query), so it is left to end by
    // itself, within its own time-out, and its result is dropped; it must hold nothing of the caller's.
    template <class T>
    bool Await(std::function<T()> step, T *out)
    {
        auto slot = std::make_shared<Slot<T>>();
        std::shared_ptr<Signal> signal = m_signal;
        std::thread worker;
        try {
            worker = std::thread([signal, slot, step] {
                T value = step();
                {
                    std::lock_guard<std::mutex> lock(signal->lock);
                    slot->value = std::move(value);
                    slot->done = true;
                }
                signal->wake.notify_all();
            });
        } catch (const std::system_error &) {
            // No thread to be had: the step runs here, as it would without a close.
            *out = step();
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
            worker.detach();
        return done;
    }

private:
    struct Signal
    {
        std::mutex lock;
        std::condition_variable wake;
        bool cutOff = false;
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
