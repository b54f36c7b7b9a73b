// What refuses a store's save for a while: a real file system made
// read-only and writable again (as a disk error's remount or a share
// exported read-only does), and another program holding the lock a save
// takes.
#ifndef REFUSINGDISK_H
#define REFUSINGDISK_H

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QString>
#include <QSysInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

// A file system in memory (tmpfs) mounted on a folder of the test's own,
// in a mount namespace of the test's own, so that nothing stays mounted
// whatever becomes of the test. Root only (or a run under `unshare -rm`):
// elsewhere none is made and Why() says why. Threads started after it is
// made see it; the test's thread makes it. Its size is tmpfs's text ("4m").
class ReadOnlyForAWhile
{
public:
    explicit ReadOnlyForAWhile(const char *size = "4m")
        : m_options(QByteArray("size=") + size + ",mode=0755")
    {
        if (::geteuid() != 0) {
            m_why = "mounting a file system needs root (or a run under unshare -rm)";
            return;
        }
        static const int own = OwnNamespace();
        if (own != 0) {
            m_why = QByteArray("no mount namespace of the test's own: ") + QByteArray(std::strerror(own));
            return;
        }
        if (!m_dir.isValid() || ::mount("tmpfs", Folder().constData(), "tmpfs", 0, m_options.constData()) != 0) {
            m_why = QByteArray("no tmpfs could be mounted: ") + QByteArray(std::strerror(errno));
            return;
        }
        m_mounted = true;
    }
    ~ReadOnlyForAWhile()
    {
        if (m_mounted)
            ::umount2(Folder().constData(), MNT_DETACH);
    }
    ReadOnlyForAWhile(const ReadOnlyForAWhile &) = delete;
    ReadOnlyForAWhile &operator=(const ReadOnlyForAWhile &) = delete;

    bool IsMounted() const { return m_mounted; }
    const char *Why() const { return m_why.constData(); }
    QString Path() const { return m_dir.path(); }
    // Remounted read-only, or writable again.
    bool SetReadOnly(bool readOnly)
    {
        return ::mount("tmpfs", Folder().constData(), "tmpfs", MS_REMOUNT | (readOnly ? MS_RDONLY : 0),
                       m_options.constData())
               == 0;
    }

private:
    static int OwnNamespace()
    {
        if (::unshare(CLONE_NEWNS) != 0)
            return errno;
        // Mounts made here do not reach the rest of the machine.
        return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 ? 0 : errno;
    }
    QByteArray Folder() const { return QFile::encodeName(m_dir.path()); }

    QByteArray m_options;
    QTemporaryDir m_dir;
    bool m_mounted = false;
    QByteArray m_why;
};

// Another program (a child process) holding the lock a settings save takes
// (QLockFile on "<file>.lock"), until Release(): through QLockFile, or only
// named in a lock file of QLockFile's form with no lock of the system on it
// (what a program leaves that takes its lock on a file system without
// them, or writes the form itself). Such a file stays once the program has
// ended: a lock left behind.
class HeldByAnotherProgram
{
public:
    enum class Hold { Locked, Named };

    explicit HeldByAnotherProgram(const QString &lockPath, Hold hold = Hold::Locked)
    {
        int ready[2];
        int release[2];
        if (::pipe2(ready, O_CLOEXEC) != 0)
            return;
        if (::pipe2(release, O_CLOEXEC) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(release[1]);
            char c = 0;
            {
                QLockFile lock(lockPath); // lets go of the lock at the end, if it took it
                const bool held = hold == Hold::Locked ? lock.tryLock(0) : WriteNamingLock(lockPath);
                c = held ? '1' : '0';
                if (::write(ready[1], &c, 1) == 1)
                    while (::read(release[0], &c, 1) < 0 && errno == EINTR) {
                    }
            }
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release[0]);
        m_release = release[1];
        char c = 0;
        ssize_t n;
        while ((n = ::read(ready[0], &c, 1)) < 0 && errno == EINTR) {
        }
        m_held = m_pid > 0 && n == 1 && c == '1';
        ::close(ready[0]);
    }
    ~HeldByAnotherProgram() { Release(); }
    HeldByAnotherProgram(const HeldByAnotherProgram &) = delete;
    HeldByAnotherProgram &operator=(const HeldByAnotherProgram &) = delete;

    bool IsHeld() const { return m_held; }
    // The other program lets the lock go and ends.
    void Release()
    {
        if (m_release >= 0)
            ::close(m_release);
        m_release = -1;
        if (m_pid > 0)
            ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        m_held = false;
    }

private:
    // The lock file QLockFile would write for this process (its id, its
    // program, the machine, its id, the boot's id), made only if none is.
    static bool WriteNamingLock(const QString &lockPath)
    {
        const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n'
                                + QFileInfo(QCoreApplication::applicationFilePath()).fileName().toUtf8() + '\n'
                                + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
                                + QSysInfo::bootUniqueId() + '\n';
        QFile file(lockPath);
        return file.open(QIODevice::WriteOnly | QIODevice::NewOnly) && file.write(text) == text.size();
    }

    pid_t m_pid = -1;
    int m_release = -1;
    bool m_held = false;
};

#endif
