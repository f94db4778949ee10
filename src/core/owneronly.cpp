#include "core/owneronly.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace OwnerOnly {

#ifdef Q_OS_UNIX
namespace {

// Takes every right of the group and of others away and leaves the owner's as they are
// (a folder or file made read-only stays read-only).
bool keepOwnerBits(const QByteArray& name, mode_t ownerBits)
{
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return false;
    const mode_t narrowed = st.st_mode & ownerBits;
    return (st.st_mode & 07777) == narrowed || ::chmod(name.constData(), narrowed) == 0;
}

} // namespace
#endif

bool restrictFolder(const QString& path)
{
#ifdef Q_OS_UNIX
    return keepOwnerBits(QFile::encodeName(path), S_IRWXU);
#else
    return QFileInfo(path).isDir();
#endif
}

bool restrictFile(const QString& path)
{
#ifdef Q_OS_UNIX
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno == EEXIST && keepOwnerBits(name, S_IRUSR | S_IWUSR);
#else
    return true;
#endif
}

} // namespace OwnerOnly
