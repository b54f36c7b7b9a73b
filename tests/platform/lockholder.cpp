// A program other than the one under test that holds a record lock on the file named by its argument: it
// prints "locked" once it holds it and waits until it is killed.
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    const int fd = ::open(argv[1], O_RDWR | O_CREAT, 0600);
    if (fd < 0)
        return 1;
    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(fd, F_SETLKW, &lock) != 0)
        return 1;
    std::printf("locked\n");
    std::fflush(stdout);
    for (;;)
        ::pause();
}
