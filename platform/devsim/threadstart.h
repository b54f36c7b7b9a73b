// Starting a thread where the system may have none to give (the process's or the user's limit, the machine's
// process ids used up): std::thread throws then, and an exception nobody catches ends the whole program. Here the
// caller is told instead, and fails that one request.
#ifndef DEVSIM_THREADSTART_H
#define DEVSIM_THREADSTART_H

#include <cerrno>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace devsim {

// *thread runs fn(args...) and true, or *thread is left as it was and false.
template <class Fn, class... Args> bool TryStartThread(std::thread *thread, Fn &&fn, Args &&...args) noexcept
{
    try {
        *thread = std::thread(std::forward<Fn>(fn), std::forward<Args>(args)...);
        return true;
    } catch (const std::system_error &) {
    } catch (const std::bad_alloc &) {
    }
    return false;
}

// What a socket(), accept() or pipe() failed of: the process or the system out of descriptors or memory.
inline bool OutOfResources(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace devsim

#endif
