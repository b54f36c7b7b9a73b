// Another user's files, for tests of what a save may replace: a body run in a child process dropped to an
// ordinary user (nobody, 65534, no supplementary groups), what it found handed back through a pipe, and an ACL
// written on a file (the kernel's own form of "system.posix_acl_access", as setfacl writes it). Making files of
// another user needs root: without it no child is started and the reason is given.
#ifndef ORDINARYUSER_H
#define ORDINARYUSER_H

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace OrdinaryUser {

constexpr uid_t kUid = 65534;
constexpr gid_t kGid = 65534;

// Why no child can be run as another user here; empty when one can.
inline QByteArray WhyNot()
{
    if (::geteuid() != 0)
        return "files of another user and a child dropped to one need root";
    return QByteArray();
}

// Gives the path to the user and group (both -1 keep it as it is); false with errno set where the system
// refuses (a user namespace that maps no such user).
inline bool Own(const QString &path, uid_t uid, gid_t gid)
{
    return ::lchown(QFile::encodeName(path).constData(), uid, gid) == 0;
}

// Runs the body in a child process as user nobody and gives back the text it returned; *ran is false (and the
// text says why) when the child could not drop to the user or did not end by itself.
inline QByteArray Run(const std::function<QByteArray()> &body, bool *ran)
{
    *ran = false;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0)
        return QByteArray("no pipe: ") + QByteArray(std::strerror(errno));
    const pid_t child = ::fork();
    if (child < 0) {
        ::close(out[0]);
        ::close(out[1]);
        return QByteArray("no child: ") + QByteArray(std::strerror(errno));
    }
    if (child == 0) {
        ::close(out[0]);
        // A fault ends the child as it is, not through the test's crash handler.
        for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE})
            ::signal(s, SIG_DFL);
        if (::setgroups(0, nullptr) != 0 || ::setgid(kGid) != 0 || ::setuid(kUid) != 0)
            ::_exit(10);
        const QByteArray text = body();
        size_t done = 0;
        while (done < size_t(text.size())) {
            const ssize_t n = ::write(out[1], text.constData() + done, size_t(text.size()) - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                ::_exit(11);
            done += size_t(n);
        }
        ::_exit(0);
    }
    ::close(out[1]);
    QByteArray text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, int(n));
    }
    ::close(out[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return text + QByteArray("\nthe child as nobody ended with status ") + QByteArray::number(status);
    *ran = true;
    return text;
}

// Writes on the file an ACL giving its owner, group and others the permissions of its mode, the user uid the
// permissions `userPerm` (ACL_READ 4, ACL_WRITE 2, ACL_EXECUTE 1) and a mask that lets them and the group's
// through. 0, or the errno (EOPNOTSUPP: the file system has no ACLs). The form is little-endian, as the machine.
inline int SetUserAcl(const QString &path, uid_t uid, unsigned userPerm)
{
    struct stat st;
    const QByteArray name = QFile::encodeName(path);
    if (::stat(name.constData(), &st) != 0)
        return errno;
    const auto bits = [&st](int shift) { return uint16_t((st.st_mode >> shift) & 7); };
    const uint32_t undefined = uint32_t(ACL_UNDEFINED_ID);
    // In the order the kernel takes them: by tag, then by id.
    const std::vector<posix_acl_xattr_entry> entries{
        {ACL_USER_OBJ, bits(6), undefined},
        {ACL_USER, uint16_t(userPerm), uint32_t(uid)},
        {ACL_GROUP_OBJ, bits(3), undefined},
        {ACL_MASK, uint16_t(bits(3) | userPerm), undefined},
        {ACL_OTHER, bits(0), undefined},
    };
    QByteArray value;
    const posix_acl_xattr_header header{POSIX_ACL_XATTR_VERSION};
    value.append(reinterpret_cast<const char *>(&header), int(sizeof header));
    for (const posix_acl_xattr_entry &entry : entries)
        value.append(reinterpret_cast<const char *>(&entry), int(sizeof entry));
    if (::setxattr(name.constData(), "system.posix_acl_access", value.constData(), size_t(value.size()), 0) != 0)
        return errno;
    return 0;
}

} // namespace OrdinaryUser

#endif
