// VqMapIO's staged folder: a folder written beside the one it replaces and
// put in its place in one step, with a lock file that tells a live staging
// folder from one left by a killed process.

#include "mapio/write/StagedFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ostream>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

// Readable values in the failures' messages.
void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

// GoogleTest finds PrintTo by argument-dependent lookup, so the overload has to be in the global
// namespace with Qt's types, not in the unnamed one below.
void PrintTo(const QStringList& list, std::ostream* os)
{
    *os << '[' << list.join(QStringLiteral(", ")).toStdString() << ']';
}

namespace {

// A failed ASSERT returns from this helper only, and the calling test goes on. The file is flushed
// and closed when it leaves scope, so a reader called next sees the whole text.
void writeText(const QString& path, const QByteArray& text)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(text), text.size());
}

QByteArray readText(const QString& path)
{
    QFile file(path);
    // ASSERT needs a function returning void, hence EXPECT here. A file that cannot be opened is
    // reported and then read as empty.
    EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
    return file.readAll();
}

// Every entry of `directory`, hidden ones too, by name.
QStringList entries(const QString& directory)
{
    // Staging names begin with a dot and would be missed without Hidden. Leaving out "." and ".."
    // makes an empty folder an empty list, and sorting lets the tests compare whole lists.
    return QDir(directory).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QStringList hiddenEntries(const QString& directory)
{
    QStringList hidden;
    for (const QString& name : entries(directory))
        if (name.startsWith(QLatin1Char('.')))
            hidden << name;
    return hidden;
}

// Whether another open file description can take the lock of `path` now.
bool lockIsFree(const QString& path)
{
    // flock ties a lock to the open file description, so this fresh open conflicts with a lock
    // held elsewhere in the same process. Without O_CREAT a missing lock file is a failure instead
    // of being made here.
    const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(file, 0) << path.toStdString();
    // LOCK_NB returns at once when the lock is held, where a plain LOCK_EX would wait. If the lock
    // is gained, the close below gives it up again.
    const bool free = ::flock(file, LOCK_EX | LOCK_NB) == 0;
    ::close(file);
    return free;
}

std::string reason(int code)
{
    // The wording differs between platforms, so the expected messages take it from the system.
    return std::strerror(code);
}

class StagedFolderTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_root.isValid()); }
    QString path(const QString& name) const { return m_root.filePath(name); }
    QString root() const { return m_root.path(); }

private:
    // GoogleTest makes a new fixture object for each test, so each starts in an empty directory
    // that is deleted with the object.
    QTemporaryDir m_root;
};

TEST_F(StagedFolderTest, ReplaceFolderPutsTheStagedFolderWhereNoneWas)
{
    ASSERT_TRUE(QDir().mkdir(path("staged")));
    writeText(path("staged/a.txt"), "new");
    replaceFolder(path("staged"), path("job"));
    EXPECT_EQ(entries(root()), QStringList{"job"});
    EXPECT_EQ(entries(path("job")), QStringList{"a.txt"});
    EXPECT_EQ(readText(path("job/a.txt")), "new");
}

TEST_F(StagedFolderTest, ReplaceFolderExchangesWithTheEarlierFolder)
{
    ASSERT_TRUE(QDir().mkdir(path("job")));
    writeText(path("job/a.txt"), "old");
    // A file only the earlier folder has would show up in the new one if the two were merged or
    // overwritten file by file.
    writeText(path("job/only-old.txt"), "old too");
    ASSERT_TRUE(QDir().mkdir(path("staged")));
    writeText(path("staged/a.txt"), "new");
    replaceFolder(path("staged"), path("job"));
    // The new folder whole, none of the old one's files in it; the old one
    // whole at the staged name.
    EXPECT_EQ(entries(path("job")), QStringList{"a.txt"});
    EXPECT_EQ(readText(path("job/a.txt")), "new");
    EXPECT_EQ(entries(path("staged")), (QStringList{"a.txt", "only-old.txt"}));
    EXPECT_EQ(readText(path("staged/a.txt")), "old");
}

TEST_F(StagedFolderTest, ReplaceFolderFailsNamingTheFolderAndTheReason)
{
    ASSERT_TRUE(QDir().mkdir(path("staged")));
    writeText(path("staged/a.txt"), "new");
    // The parent directory does not exist, so the target cannot be made. The error must name this
    // target, not the staged folder.
    const QString folder = path("missing/job");
    try {
        replaceFolder(path("staged"), folder);
        FAIL() << "replaced into a missing directory";
    } catch (const FolderError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_EQ(e.path(), folder);
        EXPECT_EQ(e.message(), folder + QStringLiteral(": cannot replace: ") + QString::fromStdString(reason(ENOENT)));
    }
    // The failure leaves the staged folder whole, so its files are not lost.
    EXPECT_EQ(readText(path("staged/a.txt")), "new");

    // A staged folder that is not there replaces nothing.
    ASSERT_TRUE(QDir().mkdir(path("job")));
    writeText(path("job/a.txt"), "old");
    try {
        replaceFolder(path("gone"), path("job"));
        FAIL() << "replaced by a folder that does not exist";
    } catch (const FolderError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        // Here the source is what is missing, yet the error still names the folder to be replaced.
        EXPECT_EQ(e.path(), path("job"));
    }
    EXPECT_EQ(readText(path("job/a.txt")), "old");
}

TEST_F(StagedFolderTest, StagingIsAHiddenFolderWithItsHeldLockBesideItUntilItEnds)
{
    QString staged;
    {
        // The block bounds the lifetime of both stagings: their destructors run at its end, before
        // the last check that the directory is empty.
        const StagedFolder staging(root(), QStringLiteral("my job"));
        staged = staging.path();
        const QFileInfo info(staged);
        EXPECT_TRUE(info.isDir());
        EXPECT_EQ(info.absolutePath(), QFileInfo(root()).absoluteFilePath());
        EXPECT_TRUE(info.fileName().startsWith(QStringLiteral(".batch-my job-"))) << info.fileName().toStdString();
        EXPECT_EQ(hiddenEntries(root()), (QStringList{info.fileName(), info.fileName() + QStringLiteral(".lock")}));
        EXPECT_FALSE(lockIsFree(staged + QStringLiteral(".lock")));
        writeText(staged + QStringLiteral("/a.txt"), "unfinished");

        // Two stagings of one name at once are two folders.
        const StagedFolder other(root(), QStringLiteral("my job"));
        EXPECT_NE(other.path(), staged);
        // Two stagings, each with a folder and a lock file, make four entries.
        EXPECT_EQ(entries(root()).size(), 4);
    }
    EXPECT_EQ(entries(root()), QStringList());
}

TEST_F(StagedFolderTest, AReplacedStagingTakesTheEarlierFolderAwayWithIt)
{
    ASSERT_TRUE(QDir().mkdir(path("job")));
    writeText(path("job/old.txt"), "old");
    {
        const StagedFolder staging(root(), QStringLiteral("job"));
        writeText(staging.path() + QStringLiteral("/new.txt"), "new");
        staging.replace(path("job"));
        EXPECT_EQ(entries(path("job")), QStringList{"new.txt"});
    }
    // This is checked after the block because the destructor clears up: the staging, its lock and
    // the earlier folder must all be gone, and the new folder must survive.
    EXPECT_EQ(entries(root()), QStringList{"job"});
    EXPECT_EQ(readText(path("job/new.txt")), "new");
}

TEST_F(StagedFolderTest, StagingInAMissingDirectoryFailsNamingTheDirectory)
{
    const QString directory = path("missing");
    try {
        const StagedFolder staging(directory, QStringLiteral("job"));
        FAIL() << "made a staging folder in a missing directory: " << staging.path().toStdString();
    } catch (const FolderError& e) {
        EXPECT_EQ(e.code(), ENOENT);
        // The error's path is the staging folder that could not be made, while its message names
        // the directory the caller gave.
        EXPECT_TRUE(e.path().startsWith(directory + QStringLiteral("/.batch-job-"))) << e.path().toStdString();
        EXPECT_EQ(e.message(), directory + QStringLiteral(": cannot make a staging folder: ") + QString::fromStdString(reason(ENOENT)));
    }
    EXPECT_EQ(entries(root()), QStringList());
}

TEST_F(StagedFolderTest, RemoveAbandonedStagingRemovesOnlyStagingWhoseLockIsFree)
{
    // A process killed while it staged: its folder and lock stay behind.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The object is allocated and never deleted, and _exit runs no destructors, so the folder
        // and lock file stay as after a kill. _exit also keeps the child from tearing down the
        // fixture and deleting the parent's directory.
        auto* left = new StagedFolder(root(), QStringLiteral("killed"));
        QFile file(left->path() + QStringLiteral("/a.txt"));
        ::_exit(file.open(QIODevice::WriteOnly) && file.write("part") == 4 ? 0 : 1);
    }
    int status = -1;
    // The kernel releases the child's lock when its descriptors close at exit, so the parent must
    // wait before it can count on a free lock.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const QStringList abandoned = hiddenEntries(root());
    ASSERT_EQ(abandoned.size(), 2);
    EXPECT_TRUE(abandoned[0].startsWith(QStringLiteral(".batch-killed-")));

    // What is not staging, or is staging in progress, stays.
    ASSERT_TRUE(QDir().mkdir(path("job")));
    ASSERT_TRUE(QDir().mkdir(path(".vqmicro-abc123")));
    // This name shares the ".batch-" prefix but is a plain file without a lock, so the prefix
    // alone must not condemn an entry.
    writeText(path(".batch-records-1.json"), "[]");
    const StagedFolder live(root(), QStringLiteral("live"));
    writeText(live.path() + QStringLiteral("/a.txt"), "running");
    // The snapshot holds seven entries: the killed staging and its lock, the three made above, and
    // the live staging and its lock. Taking away the two abandoned ones leaves the five expected.
    const QStringList kept = entries(root());

    removeAbandonedStaging(root());
    QStringList expected = kept;
    for (const QString& name : abandoned)
        expected.removeOne(name);
    EXPECT_EQ(entries(root()), expected);
    EXPECT_EQ(readText(live.path() + QStringLiteral("/a.txt")), "running");
    // Probing for abandoned locks must not cost the live staging its own.
    EXPECT_FALSE(lockIsFree(live.path() + QStringLiteral(".lock")));
}

TEST_F(StagedFolderTest, WriteStagedFolderWritesExactlyTheFilesInPlaceOfTheEarlierFolder)
{
    ASSERT_TRUE(QDir().mkdir(path("job")));
    writeText(path("job/a.bin"), "old");
    writeText(path("job/only-old.txt"), "old");
    // The length is given because the constructor would otherwise stop at the leading zero byte
    // and make an empty array.
    const QByteArray binary("\0\1\2\xff zero-containing", 19);
    const QByteArray large(1 << 20, 'x');
    writeStagedFolder(root(), QStringLiteral("job"),
                      {{QStringLiteral("a.bin"), binary}, {QStringLiteral("empty"), QByteArray()},
                       {QStringLiteral("large.txt"), large}});
    EXPECT_EQ(entries(root()), QStringList{"job"});
    EXPECT_EQ(entries(path("job")), (QStringList{"a.bin", "empty", "large.txt"}));
    EXPECT_EQ(readText(path("job/a.bin")), binary);
    // A missing file would also read as empty, but readText reports the failed open and the
    // listing above requires the name.
    EXPECT_EQ(readText(path("job/empty")), QByteArray());
    EXPECT_EQ(readText(path("job/large.txt")), large);

    // A first folder: none was there.
    writeStagedFolder(root(), QStringLiteral("other job"), {{QStringLiteral("b.txt"), "b"}});
    EXPECT_EQ(entries(root()), (QStringList{"job", "other job"}));
    EXPECT_EQ(readText(path("other job/b.txt")), "b");
}

TEST_F(StagedFolderTest, AFailedWriteStagedFolderLeavesTheEarlierFolderAndNoStaging)
{
    ASSERT_TRUE(QDir().mkdir(path("job")));
    writeText(path("job/a.txt"), "old");
    try {
        // No folder "sub" is made in the staging folder, so opening the second file fails. The new
        // a.txt must then not show up in the job.
        writeStagedFolder(root(), QStringLiteral("job"),
                          {{QStringLiteral("a.txt"), "new"}, {QStringLiteral("sub/b.txt"), "cannot be"}});
        FAIL() << "wrote a file into a missing folder";
    } catch (const FolderError& e) {
        // The call that failed: the file's open, with the file's path.
        EXPECT_EQ(e.code(), ENOENT);
        EXPECT_TRUE(e.path().startsWith(root() + QStringLiteral("/.batch-job-"))) << e.path().toStdString();
        EXPECT_TRUE(e.path().endsWith(QStringLiteral("/sub/b.txt"))) << e.path().toStdString();
    }
    // The exception still has to clear away the staging folder and its lock, or they would be
    // listed here.
    EXPECT_EQ(entries(root()), QStringList{"job"});
    EXPECT_EQ(entries(path("job")), QStringList{"a.txt"});
    EXPECT_EQ(readText(path("job/a.txt")), "old");

    EXPECT_THROW(writeStagedFolder(path("missing"), QStringLiteral("job"), {{QStringLiteral("a.txt"), "new"}}), FolderError);
    // The missing root is an error and is not created on the way.
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
}

} // namespace
