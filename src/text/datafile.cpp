/*
 * Reads the data files the programs load whole and judges whether their bytes are text.
 * tryReadDataFile refuses folders, devices, FIFOs and files over kMaxDataFileSize and describes
 * each failure in a DataFileProblem, which readDataFile turns into an AppError. whyNotText and
 * readFileLines then look at the bytes: UTF-16 marks and zero bytes are refused, and readFileLines
 * splits the rest into lines, records the first line that is no text and converts UTF-8 lines to
 * GB18030.
 */
#include "text/datafile.h"

#include "text/apperror.h"
#include "text/codepage.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::optional<QByteArray> tryReadDataFile(const QString& path, DataFileProblem& problem) {
    // Reset first, so that a read that succeeds leaves no earlier problem behind.
    problem = {};
    auto fail = [&](DataFileProblem::Kind kind, QString why) {
        problem = {kind, std::move(why)};
        return std::nullopt;
    };
    const QByteArray name = QFile::encodeName(path);
    // What is no regular file is refused before it is opened: opening a device may do something
    // (a tape rewinds), and a FIFO is never opened at all.
    auto refuse = [&](const struct stat& info) {
        if (S_ISDIR(info.st_mode))
            return fail(DataFileProblem::Kind::Folder, QStringLiteral("it is a folder"));
        return fail(DataFileProblem::Kind::NoRegularFile, QStringLiteral("it is no regular file"));
    };
    struct stat before {};
    // stat follows links, so a link to a regular file is read; when stat fails, nothing is refused
    // here and open meets the failure and reports it.
    if (::stat(name.constData(), &before) == 0 && !S_ISREG(before.st_mode))
        return refuse(before);
    // Not blocking, and checked again once open: what stood there may have been replaced by a
    // FIFO meanwhile, whose open would otherwise wait for a writer for ever.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // errno is saved at once, before building the message can change it.
        const int failure = errno;
        return fail(DataFileProblem::Kind::Open,
                    failure == EACCES ? QStringLiteral("no permission to read it")
                                      : QString::fromLocal8Bit(std::strerror(failure)));
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        return fail(DataFileProblem::Kind::Open, QString::fromLocal8Bit(std::strerror(errno)));
    if (!S_ISREG(info.st_mode))
        return refuse(info);
    const QString tooLarge =
        QStringLiteral("it is larger than %1 MB").arg(kMaxDataFileSize / (1024LL * 1024));
    // The size is checked before reading, and again for each block read, so one message serves
    // both checks.
    if (info.st_size > kMaxDataFileSize)
        return fail(DataFileProblem::Kind::TooLarge, tooLarge);
    QByteArray bytes;
    bytes.reserve(static_cast<qsizetype>(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            // A read that a signal interrupted is retried rather than reported.
            if (errno == EINTR)
                continue;
            return fail(DataFileProblem::Kind::Read, QString::fromLocal8Bit(std::strerror(errno)));
        }
        // The file may grow while it is read.
        if (bytes.size() + n > kMaxDataFileSize)
            return fail(DataFileProblem::Kind::TooLarge, tooLarge);
        bytes.append(buffer, n);
    }
    return bytes;
}

bool dataFileMissing(const QString& path) {
    struct stat info {};
    // lstat, so a dangling link counts as present; only ENOENT means missing, and any other
    // failure gives false.
    return ::lstat(QFile::encodeName(path).constData(), &info) != 0 && errno == ENOENT;
}

QByteArray readDataFile(const QString& path) {
    DataFileProblem problem;
    std::optional<QByteArray> bytes = tryReadDataFile(path, problem);
    if (bytes)
        return std::move(*bytes);
    QString message = QStringLiteral("Cannot open file %1").arg(path);
    // Only these two kinds add their reason; for the others the message ends at the path.
    if (problem.kind == DataFileProblem::Kind::NoRegularFile ||
        problem.kind == DataFileProblem::Kind::TooLarge)
        message += QStringLiteral(": ") + problem.why;
    throw AppError(message);
}

namespace {

// A line holds no control character but a tab, and only the file's encoding.
bool isText(std::string_view line, bool utf8) {
    for (const char c : line)
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7F)
            return false;
    return (utf8 ? invalidUtf8At(line) : invalidGbkAt(line)) == std::string_view::npos;
}

} // namespace

QString whyNotText(const QByteArray& bytes) {
    // A UTF-16 byte-order mark, little- or big-endian, is named before the zero-byte test, which
    // such files would fail as well.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return QStringLiteral("it is UTF-16 text; save it as GBK or UTF-8");
    if (bytes.contains('\0'))
        return QStringLiteral("it is no text: it holds zero bytes, as UTF-16 text or a binary "
                              "file does");
    return {};
}

FileLines readFileLines(const QByteArray& bytes) {
    FileLines file;
    std::string_view view(bytes.constData(), static_cast<size_t>(bytes.size()));
    // A file that starts with kUtf8Mark is read as UTF-8 and the mark is dropped; any other file
    // is taken as GB18030.
    file.utf8 = view.substr(0, kUtf8Mark.size()) == kUtf8Mark;
    if (file.utf8)
        view.remove_prefix(kUtf8Mark.size());
    file.lines = splitFileLines(view);
    for (size_t i = 0; i < file.lines.size(); ++i) {
        Text& line = file.lines[i];
        // Only the first bad line is kept, counting from 1, so 0 means every line is text. The
        // check runs before conversion, which would turn bad bytes into U+FFFD and hide them.
        if (file.firstBadLine == 0 && !isText(line, file.utf8))
            file.firstBadLine = i + 1;
        // UTF-8 lines are converted so that every line leaves here in the program's GB18030.
        if (file.utf8)
            line = utf8ToGbk(line);
    }
    return file;
}
