#pragma once

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QString>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

// Each name of a folder, its subfolders' too ("sub/a.txt"), with what stands there, links not
// followed: a file's mode and bytes (a long file's digest), a link's target, or the kind of
// anything else. Nothing but regular files is opened, so a FIFO never blocks. Two states compare
// equal when nothing under the folder changed.
inline QMap<QString, QByteArray> folderState(const QString& folder, const QString& prefix = {}) {
    QMap<QString, QByteArray> state;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        const QString path = dir.filePath(name);
        struct stat info {};
        QByteArray& seen = state[prefix + name];
        if (lstat(QFile::encodeName(path).constData(), &info) != 0) {
            seen = "gone";
        } else if (S_ISLNK(info.st_mode)) {
            seen = "link to " + QFile::encodeName(QFile::symLinkTarget(path));
        } else if (S_ISDIR(info.st_mode)) {
            seen = "folder";
            state.insert(folderState(path, prefix + name + "/"));
        } else if (S_ISREG(info.st_mode)) {
            QFile file(path);
            QByteArray bytes =
                file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
            // A long file by its digest, so that a failure stays readable.
            if (bytes.size() > 200)
                bytes = QByteArray::number(bytes.size()) + " bytes, SHA-256 " +
                        QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
            seen = "file " + QByteArray::number(info.st_mode & 07777, 8) + ": " + bytes;
        } else {
            seen = S_ISFIFO(info.st_mode) ? "FIFO" : S_ISSOCK(info.st_mode) ? "socket" : "other";
        }
    }
    return state;
}

// A socket bound to path and closed again: the name stays, as a socket's does.
inline bool makeSocket(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (static_cast<size_t>(name.size()) >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, name.constData(), static_cast<size_t>(name.size()));
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    const bool bound =
        fd >= 0 && bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0)
        close(fd);
    return bound;
}
