#include "../folderstate.h"
#include "printqstring.h"
#include "text/apperror.h"
#include "text/atomicfile.h"
#include "text/datafile.h"
#include "text/inifile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// What a data file may be instead of a file: each is refused at once, with its reason.
TEST(DataFile, OnlyRegularFilesOfSaneSize) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Url.txt");
    const struct {
        const char* name;
        std::function<bool()> make;
        const char* said; // empty: read
    } cases[] = {
        {"a regular file",
         [&] {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.write("a.example\r\n") == 11;
         },
         ""},
        {"a FIFO, no writer", [&] { return mkfifo(QFile::encodeName(path), 0600) == 0; },
         ": it is no regular file"},
        {"a link to /dev/zero", [&] { return QFile::link("/dev/zero", path); },
         ": it is no regular file"},
        {"a folder", [&] { return QDir().mkdir(path); }, "."},
        {"missing", [] { return true; }, "."},
        {"a link that leads nowhere", [&] { return QFile::link("gone.txt", path); }, "."},
        {"larger than 64 MB",
         [&] {
             QFile file(path);
             return file.open(QIODevice::WriteOnly) && file.resize(kMaxDataFileSize + 1);
         },
         ": it is larger than 64 MB"},
    };
    for (const auto& c : cases) {
        QFile::remove(path);
        QDir().rmdir(path);
        ASSERT_TRUE(c.make()) << c.name;
        // Only a name with nothing under it is a missing list; a dead link is there.
        EXPECT_EQ(dataFileMissing(path), QString::fromUtf8(c.name) == "missing") << c.name;
        const QString said = QString::fromUtf8(c.said);
        try {
            const QByteArray bytes = readDataFile(path);
            EXPECT_TRUE(said.isEmpty()) << c.name << " was read";
            EXPECT_EQ(bytes, QByteArray("a.example\r\n")) << c.name;
        } catch (const AppError& e) {
            const QString expected =
                QStringLiteral("Cannot open file %1").arg(path) + (said == "." ? QString() : said);
            EXPECT_EQ(e.message(), expected) << c.name;
        }
    }
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

bool writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A settings file saved as UTF-8 with a byte-order mark (as some editors do) is read as UTF-8 and
// stays UTF-8 with its mark, every other byte as it was.
TEST(DataFile, SettingsWithAUtf8MarkStayUtf8) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Setting.ini");
    const QByteArray utf8 = "\xEF\xBB\xBF[Setting]\r\nThreadCount=3\r\n; 备注 \xF0\x9F\x98\x80\r\n"
                            "[Engines]\r\nFindName=找找\r\n";
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(utf8);
    }
    IniFile ini(path);
    EXPECT_EQ(ini.readInteger("Setting", "ThreadCount", 8), 3);
    EXPECT_EQ(ini.readText("Engines", "FindName", ""), "\xD5\xD2\xD5\xD2"); // 找找 in GBK
    ini.writeInteger("Setting", "ThreadCount", 5);
    ini.writeInteger("Setting", "SendCount", 2);
    QByteArray expected = utf8;
    expected.replace("ThreadCount=3", "ThreadCount=5");
    expected.replace("\x80\r\n", "\x80\r\nSendCount=2\r\n");
    EXPECT_EQ(readAll(path), expected);

    // Without the mark the file is GBK, as always.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Engines]\r\nFindName=\xD5\xD2\xD5\xD2\r\n");
    }
    EXPECT_EQ(ini.readText("Engines", "FindName", ""), "\xD5\xD2\xD5\xD2");
}

// A file replaced whole keeps the permissions the user gave it.
TEST(DataFile, ReplacedFilesKeepTheirMode) {
    QTemporaryDir dir;
    const QString path = dir.filePath("Url.txt");
    for (const mode_t mode : {0600, 0640, 0664, 0604}) {
        ASSERT_TRUE(replaceFileAtomically(path, "a\r\n"));
        ASSERT_EQ(chmod(QFile::encodeName(path), mode), 0);
        ASSERT_TRUE(replaceFileAtomically(path, "b\r\n"));
        struct stat info {};
        ASSERT_EQ(stat(QFile::encodeName(path), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
        IniFile(path).writeInteger("Setting", "SendCount", 1);
        ASSERT_EQ(stat(QFile::encodeName(path), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, mode);
    }
}

// A file written whole lands in the regular file under the name, or in the file a link names
// (the link stays); a folder, a FIFO or a socket there is refused, said, and left as it was, and
// nothing is left beside it.
TEST(DataFile, WrittenWholeOnlyOverRegularFiles) {
    const struct {
        const char* name;
        std::function<bool(const QDir&)> make; // makes what stands at "out.csv"
        const char* why;                       // null: written
        const char* lands;                     // where the bytes go, when written
    } cases[] = {
        {"nothing there", [](const QDir&) { return true; }, nullptr, "out.csv"},
        {"a regular file", [](const QDir& d) { return writeBytes(d.filePath("out.csv"), "old"); },
         nullptr, "out.csv"},
        {"a link to a file beside it",
         [](const QDir& d) {
             return writeBytes(d.filePath("real.csv"), "old") &&
                    QFile::link("real.csv", d.filePath("out.csv"));
         },
         nullptr, "real.csv"},
        {"a link to a link into a folder",
         [](const QDir& d) {
             return d.mkdir("sub") && writeBytes(d.filePath("sub/real.csv"), "old") &&
                    QFile::link("real.csv", d.filePath("sub/link.csv")) &&
                    QFile::link(d.filePath("sub/link.csv"), d.filePath("out.csv"));
         },
         nullptr, "sub/real.csv"},
        {"a link that leads nowhere yet",
         [](const QDir& d) { return QFile::link("made.csv", d.filePath("out.csv")); }, nullptr,
         "made.csv"},
        {"a folder", [](const QDir& d) { return d.mkdir("out.csv"); }, "it is a folder", nullptr},
        {"a FIFO",
         [](const QDir& d) { return mkfifo(QFile::encodeName(d.filePath("out.csv")), 0600) == 0; },
         "it is no regular file", nullptr},
        {"a socket", [](const QDir& d) { return makeSocket(d.filePath("out.csv")); },
         "it is no regular file", nullptr},
        {"a link to a FIFO",
         [](const QDir& d) {
             return mkfifo(QFile::encodeName(d.filePath("pipe")), 0600) == 0 &&
                    QFile::link("pipe", d.filePath("out.csv"));
         },
         "it is no regular file", nullptr},
        {"a link to a folder",
         [](const QDir& d) { return d.mkdir("sub") && QFile::link("sub", d.filePath("out.csv")); },
         "it is a folder", nullptr},
        {"links in a loop",
         [](const QDir& d) {
             return QFile::link("other.csv", d.filePath("out.csv")) &&
                    QFile::link("out.csv", d.filePath("other.csv"));
         },
         "Too many levels of symbolic links", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir temporary;
        const QDir dir(temporary.path());
        ASSERT_TRUE(c.make(dir));
        const QString path = dir.filePath("out.csv");
        const QMap<QString, QByteArray> before = folderState(dir.path());
        try {
            writeFileWhole(path, "new");
            EXPECT_FALSE(c.why) << "written";
        } catch (const AppError& e) {
            EXPECT_EQ(e.message(), QStringLiteral("Cannot create file %1: %2").arg(path, c.why));
        }
        // Refused: all as it was. Written: the one file holds the bytes, a link stays a link.
        QMap<QString, QByteArray> expected = before;
        const mode_t mask = umask(0);
        umask(mask);
        if (!c.why)
            expected[QString::fromUtf8(c.lands)] =
                "file " + QByteArray::number(0666 & ~mask, 8) + ": new";
        EXPECT_EQ(folderState(dir.path()), expected);
    }
}

} // namespace
