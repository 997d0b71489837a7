/*
 * Tests saving an INI document to a path or an open stream and loading it again, against real
 * files in a temporary folder. IniFile::Write sets the options and saves m_ini to m_path, and the
 * tests then look at the content, the mode and the number of files. g_fsync ties the tests to the
 * fsync defined at the end of the file: a function put there runs while a safe write still has its
 * temporary file open, either to inspect that file or to make the write fail.
 */
#include "support/AllocationSeams.h"
#include "support/IniText.h"
#include "support/TempFolder.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <new>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

/// Runs in place of fsync while it is set.
std::function<int(int)> g_fsync;

// kIniWriteSynced is in both sets, as the tests that hook fsync need the write to call it.
constexpr std::uint32_t kFixedTemp = kIniWriteSafely | kIniWriteSynced;
constexpr std::uint32_t kUniqueTemp = kFixedTemp | kIniWriteUniqueTemp;

class IniFile : public testing::Test {
protected:
    // A hook may hold references to locals of its test, so it must not stay in place for the next
    // one.
    ~IniFile() override { g_fsync = nullptr; }

    int Write(std::uint32_t flags, int maxLineLength = 80)
    {
        IniSetWriteOptions(m_ini, maxLineLength, 0, flags);
        return IniWriteToFile(m_ini, m_path.c_str());
    }

    // Counts every entry of the folder, so a temporary file left behind shows up as well.
    auto FileCount() const { return std::distance(fs::directory_iterator(m_folder.Path()), {}); }

    support::TempFolder m_folder;
    // Initialised from m_folder, so it has to be declared after it.
    const std::string m_path = m_folder.Path("a.ini");
    support::IniText m_ini{"[S]\nk=v\n"};
};

TEST_F(IniFile, ANewFileIsReadableByAllAndAReplacedOneKeepsItsMode)
{
    ASSERT_EQ(IniWriteToFile(m_ini, m_path.c_str()), kIniOk);
    EXPECT_EQ(m_folder.Read("a.ini"), "[S]\nk = v\n\n");
    EXPECT_EQ(fs::status(m_path).permissions(), fs::perms(0644));

    fs::permissions(m_path, fs::perms(0640));
    // A safe write puts another file in the place of the old one, so 0640 survives only if it is
    // carried over.
    ASSERT_EQ(Write(kFixedTemp | kIniWriteUtf8Mark), kIniOk);
    EXPECT_EQ(m_folder.Read("a.ini"), "\xEF\xBB\xBF[S]\nk=v\n\n");
    EXPECT_EQ(fs::status(m_path).permissions(), fs::perms(0640));
    EXPECT_EQ(FileCount(), 1);
}

TEST_F(IniFile, TheTemporaryFileIsAsPrivateAsTheTarget)
{
    fs::permissions(m_folder.Write("a.ini", "old"), fs::perms(0600));
    for (const auto flags : {kFixedTemp, kUniqueTemp}) {
        // Starts as zero, so the check of the mode fails too if the hook never ran.
        struct stat temporary = {};
        g_fsync = [&](int descriptor) { return fstat(descriptor, &temporary); };
        EXPECT_EQ(Write(flags), kIniOk);
        EXPECT_EQ(temporary.st_mode & ALLPERMS, 0600);
    }
}

TEST_F(IniFile, ALinkUnderTheTemporaryNameIsNotFollowed)
{
    // a.TMP is the fixed temporary name for a.ini. Opening it through the link would overwrite the
    // victim.
    fs::create_symlink(m_folder.Write("victim", "intact"), m_folder.Path("a.TMP"));
    EXPECT_EQ(Write(kFixedTemp), kIniOk);
    EXPECT_EQ(m_folder.Read("victim"), "intact");
    EXPECT_FALSE(fs::is_symlink(m_folder.Path("a.TMP")));
}

TEST_F(IniFile, AFailedWriteLeavesTheOldFileOnlyWhenItIsSafe)
{
    m_folder.Write("a.ini", "old");
    // Two characters are too few even for "k=v", so the writer gives up with -2 before the target
    // is touched.
    EXPECT_EQ(Write(kUniqueTemp, 2), -2);
    // The comma operator sets errno and then yields -1, as a failing fsync does.
    g_fsync = [](int) { return errno = EIO, -1; };
    EXPECT_EQ(Write(kUniqueTemp), -28);
    // With the descriptor gone, closing the file fails.
    g_fsync = close;
    EXPECT_EQ(Write(kFixedTemp), -28);
    EXPECT_EQ(m_folder.Read("a.ini"), "old");
    EXPECT_EQ(FileCount(), 1);

    // Without kIniWriteSafely the target itself is written, so after a failure neither the old
    // file nor a partial one remains.
    EXPECT_EQ(Write(0, 2), -2);
    EXPECT_EQ(FileCount(), 0);
}

TEST_F(IniFile, ChildrenThatExitMeanwhileChangeNothingThatIsWrittenOrRead)
{
    // Enough for two blocks of any buffer, so that a read goes on after a child has exited.
    support::IniText ini;
    for (int n = 1; n <= 60; ++n)
        IniPutString(ini, "Section", ("a key long enough to be allocated " + std::to_string(n)).c_str(), "value");
    for (const auto flags : {0u, kFixedTemp, kUniqueTemp}) {
        IniSetWriteOptions(ini, 80, 0, flags);
        int result = 0;
        {
            const support::ExitingChildren children(1000);
            result = IniWriteToFile(ini, m_path.c_str());
            // Guards against a run in which the write was over before many children had exited.
            EXPECT_GT(children.Count(), 100) << flags;
        }
        EXPECT_EQ(result, kIniOk);
        EXPECT_EQ(m_folder.Read("a.ini"), ini.Text()) << flags;
    }

    support::IniText read;
    // Text() depends on the write options, so this document gets the ones that the loop set last
    // on the other.
    IniSetWriteOptions(read, 80, 0, kUniqueTemp);
    int result = 0;
    {
        const support::ExitingChildren children(1000);
        result = IniReadFromFile(read, m_path.c_str());
        EXPECT_GT(children.Count(), 100);
    }
    EXPECT_EQ(result, kIniOk);
    EXPECT_TRUE(read.Text() == ini.Text());
    EXPECT_EQ(IniLineOfItem(read, "Section", "a key long enough to be allocated 60"), 61);
}

TEST_F(IniFile, ADocumentLargerThanTheMemoryLeftIsWrittenWhole)
{
    support::IniText ini;
    IniSetDuplicateChecking(ini, 0);
    const std::string value(1000, 'v');
    for (int n = 0; n < 4000; ++n)
        IniPutString(ini, "Section", std::to_string(n).c_str(), value.c_str());
    for (const auto flags : {0u, kFixedTemp, kUniqueTemp}) {
        IniSetWriteOptions(ini, kIniNoLineLimit, 0, flags);
        // Taken before the limit applies, as Text() itself needs memory for the whole document.
        const std::string expected = ini.Text();
        m_folder.Write("a.ini", "saved");
        int result = 0;
        {
            // The values alone come to 4,000,000 characters against a limit of 1,048,576, so the
            // text cannot be put together in memory before it is written.
            const support::AllocationLimit limit(1 << 20);
            result = IniWriteToFile(ini, m_path.c_str());
        }
        EXPECT_EQ(result, kIniOk) << flags;
        EXPECT_TRUE(m_folder.Read("a.ini") == expected) << flags;
        EXPECT_EQ(FileCount(), 1);
    }
}

TEST_F(IniFile, UnusablePathsHaveTheirOwnResults)
{
    const std::string nowhere = m_folder.Path("missing/a.ini");
    EXPECT_EQ(IniReadFromFile(m_ini, nowhere.c_str()), -22);
    EXPECT_EQ(IniWriteToFile(m_ini, ""), -22);
    EXPECT_EQ(IniWriteToFile(m_ini, nowhere.c_str()), -13);
    EXPECT_EQ(IniWriteToFile(m_ini, m_folder.Path().c_str()), -13);
    // With flags 0 the same missing folder gives -5004, where the default options gave -13.
    IniSetWriteOptions(m_ini, 80, 0, 0);
    EXPECT_EQ(IniWriteToFile(m_ini, nowhere.c_str()), -5004);
    EXPECT_EQ(m_ini.Raw("S", "k"), "v");
    EXPECT_EQ(IniReadFromFile(m_ini, m_folder.Path().c_str()), -5002);
}

TEST_F(IniFile, NoticesAnotherModificationTimeUnderALongPath)
{
    // With "/a.ini" added, the path is longer than 256 characters, though each name in it is one
    // that common file systems accept.
    const std::string folder = m_folder.Path(std::string(250, 'd'));
    const std::string path = folder + "/a.ini";
    fs::create_directory(folder);
    EXPECT_EQ(IniIsFileNewer(m_ini), -4);
    ASSERT_EQ(IniWriteToFile(m_ini, path.c_str()), kIniOk);
    EXPECT_EQ(IniIsFileNewer(m_ini), 0);
    // The time moves back, not forward: a file that differs counts as newer even when it is older.
    fs::last_write_time(path, fs::last_write_time(path) - std::chrono::hours(1));
    EXPECT_EQ(IniIsFileNewer(m_ini), 1);
    ASSERT_EQ(IniReadFromFile(m_ini, path.c_str()), kIniOk);
    EXPECT_EQ(IniIsFileNewer(m_ini), 0);
    fs::remove(path);
    EXPECT_EQ(IniIsFileNewer(m_ini), -22);
}

TEST_F(IniFile, AStreamIsReplacedOrContinued)
{
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> stream(std::fopen(m_path.c_str(), "w+"), std::fclose);
    std::fputs("output that still waits in the stream's buffer", stream.get());
    EXPECT_EQ(IniWriteToFilePtr(m_ini, stream.get(), 0), -5);
    IniSetWriteOptions(m_ini, 80, 0, 0);
    EXPECT_EQ(IniWriteToFilePtr(m_ini, stream.get(), 0), kIniOk);
    EXPECT_EQ(IniWriteToFilePtr(m_ini, stream.get(), 1), kIniOk);
    // Read by path while the stream is still open, so the writer must have flushed it. The text
    // that waited in the buffer is gone.
    EXPECT_EQ(m_folder.Read("a.ini"), "[S]\nk=v\n\n[S]\nk=v\n\n");
    EXPECT_EQ(IniReadFromFilePtr(m_ini, stream.get()), kIniOk);
    EXPECT_EQ(IniLineOfItem(m_ini, "S", "k"), 5);
}

} // namespace

/// Takes the place of the C library's function in this program.
extern "C" int fsync(int descriptor)
{
    // Makes the system call directly, as a call of fsync here would come back to this function.
    return g_fsync ? g_fsync(descriptor) : static_cast<int>(syscall(SYS_fsync, descriptor));
}
