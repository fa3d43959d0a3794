/*
 * Tests for AppendLineToFile and AppendLog in a fresh temporary folder each: lines end in CRLF, a
 * rewrite replaces the whole content, and failures return false and leave the last content in
 * place. A full disk is imitated by lowering RLIMIT_FSIZE with SIGXFSZ ignored, so an oversized
 * write fails with an error instead of ending the process. Both the limit and the handler are put
 * back before the expectations run. Threads share one path or one AppendLog and must leave only
 * whole lines.
 */
#include "printqstring.h"
#include "text/linewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// Gives "<missing>" when the file cannot be opened, so an absent file differs in a failure from an
// empty one.
QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST(AppendLineToFile, CreatesAppendsAndRewrites) {
    QTemporaryDir dir;
    const QString path = dir.filePath("SendLog.txt");
    EXPECT_TRUE(AppendLineToFile(path, "http://a/\t10:00:00", false, true));
    EXPECT_TRUE(AppendLineToFile(path, "\xD6\xD0", false, true));
    // Each line gets CRLF, and the GBK bytes pass through unchanged.
    EXPECT_EQ(readAll(path), QByteArray("http://a/\t10:00:00\r\n\xD6\xD0\r\n"));
    // A true third argument replaces all earlier content; with an empty line only the CRLF is
    // left.
    EXPECT_TRUE(AppendLineToFile(path, "", true, false));
    EXPECT_EQ(readAll(path), QByteArray("\r\n"));
}

// A rewrite that cannot be written whole (here past the file size limit, as on a full disk)
// leaves the last content rather than an emptied file.
TEST(AppendLineToFile, FailedRewriteKeepsTheOldContent) {
    QTemporaryDir dir;
    const QString path = dir.filePath("temp.txt");
    ASSERT_TRUE(AppendLineToFile(path, "old page", true, true));
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Without ignoring SIGXFSZ, the write past the limit would kill the test process instead of
    // failing.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 100 bytes lets the 10-byte old content stand but not the 1002-byte new one.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool written = AppendLineToFile(path, std::string(1000, 'x'), true, true);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(readAll(path), QByteArray("old page\r\n"));
    // Hidden files are listed too, so a temporary file left beside the target would show here.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"temp.txt"});
}

TEST(AppendLineToFile, FailureReturnsFalseAndReleasesTheLock) {
    QTemporaryDir dir;
    const QString bad = dir.filePath("no-such-dir/temp.txt");
    EXPECT_FALSE(AppendLineToFile(bad, "x", false, true));
    // Both the append and the rewrite path are made to fail before the lock is tested.
    EXPECT_FALSE(AppendLineToFile(bad, "x", true, true));
    // Another thread must get the lock at once; a leaked lock would hang here.
    bool written = false;
    std::thread other(
        [&] { written = AppendLineToFile(dir.filePath("ok.txt"), "y", false, true); });
    other.join();
    EXPECT_TRUE(written);
}

// "temp.txt" rewritten where a FIFO or a folder stands: refused and said, and left as it is.
TEST(AppendLineToFile, RewriteRefusesWhatIsNoRegularFile) {
    QTemporaryDir dir;
    const QString fifo = dir.filePath("temp.txt");
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    const struct {
        QString path;
        const char* why;
    } cases[] = {{fifo, "it is no regular file"}, {dir.filePath("folder"), "it is a folder"}};
    for (const auto& c : cases) {
        QString why;
        // The fifth argument receives the reason the rewrite was refused.
        EXPECT_FALSE(AppendLineToFile(c.path, "page", true, true, &why));
        EXPECT_EQ(why, QString::fromUtf8(c.why));
    }
    struct stat info {};
    // lstat checks what stands under the name itself, so the FIFO is seen as a FIFO and is not
    // opened.
    ASSERT_EQ(lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_TRUE(QDir(dir.filePath("folder")).isEmpty());
    // QDir::System makes the FIFO show; the list proves nothing else was made beside it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
              (QStringList{"folder", "temp.txt"}));
}

// The send log: no line, no file; lines from many threads whole; a full disk (here the file
// size limit, which fails a write the same way) leaves no torn line and is said with the file.
TEST(AppendLog, WholeLinesOrNone) {
    QTemporaryDir dir;
    const QString path = dir.filePath("SendLog.txt");
    {
        AppendLog log(path);
        EXPECT_EQ(log.error(), QString());
    }
    // An AppendLog that never appended leaves no file behind.
    EXPECT_FALSE(QFile::exists(path));

    AppendLog log(path);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 100; ++i)
                EXPECT_TRUE(log.append(std::string(10, static_cast<char>('a' + t))));
        });
    for (auto& t : threads)
        t.join();
    // 4 threads × 100 lines × (10 letters + CRLF) = 4800 bytes.
    EXPECT_EQ(readAll(path).size(), 400 * 12);
    EXPECT_EQ(readAll(path).count("\r\n"), 400);

    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // 4800 + 30 = 4830: the x and y lines bring the file to 4824, and the z line would need 4836.
    small.rlim_cur = 400 * 12 + 30; // room for two more lines and a half
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool first = log.append(std::string(10, 'x'));
    const bool second = log.append(std::string(10, 'y'));
    const bool third = log.append(std::string(10, 'z'));
    const bool fourth = log.append(std::string(10, 'w'));
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_TRUE(first && second);
    EXPECT_FALSE(third);
    // The w line fails too, because 6 bytes of room cannot hold a 12-byte line.
    EXPECT_FALSE(fourth);
    const QByteArray bytes = readAll(path);
    // 402 × 12 = 4824: no part of the z or w line reached the file.
    EXPECT_EQ(bytes.size(), 402 * 12);
    EXPECT_TRUE(bytes.endsWith("yyyyyyyyyy\r\n"));
    EXPECT_TRUE(log.error().startsWith(QStringLiteral("Cannot write file %1: ").arg(path)))
        << log.error().toStdString();

    AppendLog nowhere(dir.filePath("no-such-dir/SendLog.txt"));
    EXPECT_FALSE(nowhere.append("x"));
    // The error carries the system's own reason for the failed open.
    EXPECT_TRUE(nowhere.error().contains(QStringLiteral("No such file or directory")))
        << nowhere.error().toStdString();
}

TEST(AppendLineToFile, ConcurrentWritersProduceWholeLines) {
    QTemporaryDir dir;
    const QString path = dir.filePath("SendLog.txt");
    constexpr int kThreads = 8;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            // Each thread writes a length (100 + t) and letter of its own, so any mixed or torn
            // line fails the check below.
            const std::string line(100 + t, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                AppendLineToFile(path, line, false, true);
        });
    for (auto& t : threads)
        t.join();
    const QList<QByteArray> lines = readAll(path).split('\n');
    // Splitting on '\n' leaves one empty piece after the final CRLF, hence the extra entry.
    ASSERT_EQ(lines.size(), kThreads * kLines + 1);
    EXPECT_TRUE(lines.back().isEmpty());
    for (int i = 0; i + 1 < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        ASSERT_TRUE(line.endsWith('\r'));
        // The first letter names the writing thread, and from it the exact length the line must
        // have.
        const int t = line.front() - 'a';
        ASSERT_EQ(line, QByteArray(100 + t, line.front()) + '\r');
    }
}

} // namespace
