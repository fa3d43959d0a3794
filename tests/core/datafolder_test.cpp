/*
 * Tests how the program picks its data folder. dataFolderFor takes the program's folder and
 * whether it is writable, and returns either that folder or the user's folder under XDG_DATA_HOME
 * (or HOME/.local/share), creating the user's folder only when it is chosen. Each test points the
 * environment at temporary folders through EnvOverride. A file standing where the user's folder
 * should go must raise AppError, and isWritableFolder is checked against a missing path, a plain
 * file and a read-only folder.
 */
#include "core/datafolder.h"
#include "testenv.h"
#include "text/apperror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

// Parent folders are made first, then an empty file; false if either step fails.
bool makeFile(const QString& path) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly);
}

struct ChoiceCase {
    const char* name;
    bool writable;
    bool installed; // a desktop entry in ../share/applications, as the package puts it
    bool expectUserFolder;
};

class DataFolderChoice : public testing::TestWithParam<ChoiceCase> {};

TEST_P(DataFolderChoice, PicksProgramOrUserFolder) {
    const ChoiceCase& c = GetParam();
    QTemporaryDir prefix;
    QTemporaryDir dataHome;
    ASSERT_TRUE(prefix.isValid() && dataHome.isValid());
    const EnvOverride xdg("XDG_DATA_HOME", QFile::encodeName(dataHome.path()));
    const QString bin = prefix.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    if (c.installed) {
        // The entry sits in share/applications beside bin, both under one prefix, which the case
        // table treats as an installed copy.
        ASSERT_TRUE(makeFile(prefix.filePath("share/applications/moting-seo.desktop")));
    }

    const QString userFolder = dataHome.filePath("moting-seo");
    const QString chosen = dataFolderFor(bin, c.writable);
    EXPECT_EQ(chosen, c.expectUserFolder ? userFolder : bin);
    // The user's folder is made when it is chosen, and only then.
    EXPECT_EQ(QFileInfo(userFolder).isDir(), c.expectUserFolder);
}

// Only a writable folder with no desktop entry keeps the program's own folder; an installed copy
// goes to the user's folder whether writable or not.
const ChoiceCase kChoiceCases[] = {
    {"BuildFolder", true, false, false},
    {"ReadOnlyFolder", false, false, true},
    {"InstalledCopy", true, true, true},
    {"InstalledReadOnly", false, true, true},
};

// Each instance is named after its case, as in Cases/DataFolderChoice.InstalledCopy.
INSTANTIATE_TEST_SUITE_P(Cases, DataFolderChoice, testing::ValuesIn(kChoiceCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(DataFolder, UserFolderDefaultsToLocalShare) {
    QTemporaryDir home;
    const EnvOverride homeVar("HOME", QFile::encodeName(home.path()));
    // XDG_DATA_HOME is set to empty, and the expected path falls back to HOME/.local/share.
    const EnvOverride xdg("XDG_DATA_HOME", QByteArray());
    const QString expected = home.filePath(".local/share/moting-seo");
    EXPECT_EQ(userDataFolder(), expected);
    EXPECT_TRUE(QFileInfo(expected).isDir());
    // A second start finds it there.
    EXPECT_EQ(userDataFolder(), expected);
}

TEST(DataFolder, UserFolderThatCannotBeMadeIsAnError) {
    // A file where a folder should be stops every user, root included.
    QTemporaryDir dir;
    const QString blocker = dir.filePath("data");
    ASSERT_TRUE(makeFile(blocker));
    const EnvOverride xdg("XDG_DATA_HOME", QFile::encodeName(blocker));
    try {
        userDataFolder();
        FAIL() << "no error";
    } catch (const AppError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Cannot create folder %1/moting-seo").arg(blocker));
    }
    // A folder that is not writable sends dataFolderFor to that same user folder, so it throws
    // too.
    EXPECT_THROW(dataFolderFor(dir.path(), false), AppError);
}

TEST(DataFolder, WritableFolder) {
    QTemporaryDir dir;
    EXPECT_TRUE(isWritableFolder(dir.path()));
    EXPECT_FALSE(isWritableFolder(dir.filePath("missing")));
    ASSERT_TRUE(makeFile(dir.filePath("file")));
    EXPECT_FALSE(isWritableFolder(dir.filePath("file")));

    const QString readOnly = dir.filePath("read-only");
    ASSERT_TRUE(QDir().mkdir(readOnly));
    ASSERT_TRUE(QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::ExeOwner));
    // Root writes into any folder, so it sees this one as writable, and rightly.
    EXPECT_EQ(isWritableFolder(readOnly), geteuid() == 0);
    // Write permission is given back so that the temporary folder can be removed along with its
    // contents.
    QFile::setPermissions(readOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace
