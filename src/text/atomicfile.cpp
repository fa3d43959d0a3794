#include "text/atomicfile.h"

#include "text/apperror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// As many links as the kernel follows before it gives up on a loop.
constexpr int kMostLinks = 40;

} // namespace

ReplaceTarget replaceTarget(const QString& path) {
    QString current = path;
    for (int links = 0;; ++links) {
        const QByteArray name = QFile::encodeName(current);
        struct stat info {};
        // lstat, not stat: a link is followed here, step by step, so that what it ends at is
        // what gets checked and replaced.
        if (::lstat(name.constData(), &info) != 0)
            // Not there yet: created. Any other failure is met again by the write, and said.
            return {current, {}};
        if (S_ISREG(info.st_mode))
            return {current, {}};
        if (S_ISDIR(info.st_mode))
            return {{}, QStringLiteral("it is a folder")};
        if (!S_ISLNK(info.st_mode))
            return {{}, QStringLiteral("it is no regular file")};
        if (links == kMostLinks)
            return {{}, QString::fromLocal8Bit(std::strerror(ELOOP))};
        // One byte more than the link holds tells a link that grew meanwhile from a whole one.
        QByteArray link(std::max<qsizetype>(info.st_size + 1, PATH_MAX), '\0');
        const ssize_t size = ::readlink(name.constData(), link.data(), link.size());
        if (size <= 0 || size >= link.size())
            return {{}, QString::fromLocal8Bit(std::strerror(size < 0 ? errno : EINVAL))};
        link.truncate(size);
        // A relative link names a file beside the link, not beside the working folder.
        current = QFileInfo(current).dir().filePath(QFile::decodeName(link));
    }
}

bool replaceFileAtomically(const QString& path, std::string_view bytes, QString* why) {
    const ReplaceTarget target = replaceTarget(path);
    if (why)
        *why = target.why;
    if (target.path.isEmpty())
        return false;
    QSaveFile file(target.path);
    const auto size = static_cast<qint64>(bytes.size());
    // QSaveFile buffers small writes and commit() does not report a failed final flush, so
    // flush here while a failure can still be seen.
    return file.open(QIODevice::WriteOnly) && file.write(bytes.data(), size) == size &&
           file.flush() && file.commit();
}

void writeFileWhole(const QString& path, std::string_view bytes) {
    QString why;
    if (!replaceFileAtomically(path, bytes, &why))
        throw AppError(QStringLiteral("Cannot create file %1").arg(path) +
                       (why.isEmpty() ? QString() : QStringLiteral(": ") + why));
}
