/*
 * Checks path text functions and file operations of qz::kel::osdep by running them on real files
 * and comparing the outcome with what the file system then holds. Tests of file operations work
 * through a fixture that owns a temporary folder, turns short names into paths below it, and looks
 * at results mostly through std::filesystem or raw system calls instead of the functions under
 * test. Races are provoked by a second thread that a latch releases together with the call under
 * test; what the threads share is read after the join. Depth is tested in a child process with few
 * descriptors, whose results the parent then reads from disk. Locale, umask, working directory and
 * environment belong to the whole process, so a test that changes one puts it back through a scope
 * object.
 */
#include "common/ScopeExit.h"
#include "qz/kel/exception/Exceptions.h"
#include "qz/kel/osdep/BinaryFile.h"
#include "qz/kel/osdep/BuildSharedUnixFilePath.h"
#include "qz/kel/osdep/CreateSharedUnixDir.h"
#include "qz/kel/osdep/FileDescriptor.h"
#include "qz/kel/osdep/FindFiles.h"
#include "qz/kel/osdep/path.h"
#include "support/ChildProcess.h"
#include "support/TempFolder.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <latch>
#include <set>
#include <string>
#include <thread>

#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>

namespace qz::kel::osdep {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace exception;
using namespace path;

using Names = std::set<std::string>;

// The string is copied out of the narrowed temporary before that dies at the end of the statement.
// Going through c_str() also means that the result ends at the first zero.
std::string Text(const WideString& text)
{
    return NarrowString(text).c_str();
}

/// Sets the locale for as long as it lives.
class InLocale {
public:
    // setlocale gives null for a locale that the host lacks. That fails the test but leaves the
    // earlier locale in force, so what follows would run under the wrong one.
    explicit InLocale(const char* name) { EXPECT_TRUE(std::setlocale(LC_ALL, name)) << name; }
    // Goes back to "C", the locale a program starts in, and not to one it remembered. Two of these
    // must therefore not be nested, since the end of the inner one would also end the outer one's
    // locale.
    ~InLocale() { std::setlocale(LC_ALL, "C"); }
};

// Gives a matcher for a callable without arguments: EXPECT_THAT calls it and passes only if a
// PosixError with this code comes out. No exception, or one of an unrelated type, is a mismatch.
const auto kThrowsPosixError = [](int code) {
    return testing::Throws<PosixError>(testing::Property(&PosixError::whatcode, code));
};

/// The soft limit of descriptors that a process usually starts with.
constexpr rlim_t kUsualDescriptorLimit = 1'024;

/// Runs the body in a child process that may open no more descriptors than a process usually may.
void UnderTheUsualDescriptorLimit(const std::function<void()>& body)
{
    // The limit belongs to a process, so lowering it in the child leaves the parent and later
    // tests alone. A failed ASSERT returns from this lambda, so the body never runs under a limit
    // other than the intended one.
    const support::ChildProcess child([&](const support::ChildProcess::Pause&) {
        rlimit limit;
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
        // A soft limit above the hard one would be refused, hence the minimum: with a hard limit
        // of 512 the child gets 512, with 4,096 it gets 1,024. The hard limit stays as it was.
        limit.rlim_cur = std::min(kUsualDescriptorLimit, limit.rlim_max);
        ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
        body();
    });
}

/// Runs the body on a thread whose stack is as small as a host may give its threads, and waits for it.
void OnASmallStack(const std::function<void()>& body)
{
    // Divided by the 1,500 levels of the deep copy test, this leaves about 174 bytes a level, too
    // little for a call that recurses once for each.
    constexpr std::size_t kStackBytes = 256 * 1024;
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, kStackBytes), 0);
    // A thread's start function must be a plain function pointer, which only a lambda without
    // captures converts to. The body therefore travels through the void pointer.
    const auto run = [](void* pBody) -> void* {
        // An exception that left the start function would end the whole process, so it becomes a
        // test failure here.
        try {
            (*static_cast<const std::function<void()>*>(pBody))();
        } catch (const std::exception& error) {
            ADD_FAILURE() << error.what();
        }
        return nullptr;
    };
    pthread_t thread;
    // The cast only satisfies the void* parameter, as the lambda turns the pointer back into one
    // to const. The pointer stays valid because the join below comes before this function returns.
    ASSERT_EQ(pthread_create(&thread, &attributes, run, const_cast<std::function<void()>*>(&body)), 0);
    // The attributes are read only when the thread is created, so they can go while it still runs.
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

/// The path of a chain of that many directories named "d", below where it begins.
std::string Chain(int levels)
{
    // Chain(2) gives "/d/d" and Chain(0) gives nothing, so the result can be put straight after a
    // folder's name.
    std::string path;
    for (int n = 0; n < levels; ++n)
        path += "/d";
    return path;
}

TEST(PathText, SplitsAndNormalizes)
{
    // An empty last column means that there is no normal form, as for a relative path or for
    // "/a/../../b", which climbs above the root. Repeated slashes are kept, so in "/a//../b" the
    // ".." takes back only the empty name between them and the result is "/a/b", not "/b".
    const struct {
        const char* path;
        const char* directory;
        const char* base;
        const char* normalized;
    } cases[] = {
        {"", "", "", ""},
        {"a", "", "a", ""},
        {"a/b/", "a/b", "", ""},
        {"//", "//", "", "//"},
        {"/a", "/", "a", "/a"},
        {"/a//b", "/a", "b", "/a//b"},
        {"/.", "/", ".", "/"},
        {"/a/./b/../c.d", "/a/./b/..", "c.d", "/a/c.d"},
        {"/a/b/./", "/a/b/.", "", "/a/b/"},
        {"/a//../b", "/a//..", "b", "/a/b"},
        {"/a/../../b", "/a/../..", "b", ""},
        {"/x/.../..", "/x/...", "..", ""},
    };
    for (const auto& [path, directory, base, normalized] : cases) {
        EXPECT_EQ(Text(DirName(path)), directory) << path;
        EXPECT_EQ(Text(BaseName(path)), base) << path;
        EXPECT_EQ(Text(NormalizePath(path)), normalized) << path;
    }
}

TEST(PathText, JoinsWithOneSlash)
{
    // An absolute second part replaces the first, and an empty first part adds no slash; otherwise
    // "b" would turn into "/b" at the root.
    const char* cases[][3] = {{"/a", "b", "/a/b"}, {"/a/", "b", "/a/b"}, {"/a", "/b", "/b"}, {"", "b", "b"}};
    for (const auto& [front, back, joined] : cases)
        EXPECT_EQ(Text(Join(WideString(front), WideString(back))), joined);
    // A slash put after an empty path would make it the root, so the call has to throw instead.
    WideString empty;
    EXPECT_THROW(MakePathEndInSlash(empty), InvalidArgument);
}

// GoogleTest builds a new fixture object for each test, so each starts with its own folder and may
// reuse names such as "tree" and "a".
class Files : public testing::Test {
protected:
    WideString At(std::string_view name) const { return m_folder.Path(name).c_str(); }
    // Makes the parent folders first, so a name may be nested. For a name that ends in a slash,
    // such as "kept/", the parent path is "kept" itself, which is how the tests ask for a folder.
    WideString Make(std::string_view name, std::string_view bytes = "") const
    {
        fs::create_directories(fs::path(m_folder.Path(name)).parent_path());
        return m_folder.Write(name, bytes).c_str();
    }

    std::string Read(std::string_view name) const { return m_folder.Read(name); }
    // Looks at the entry itself and not where it leads, so a link whose target is missing still
    // exists here, and a link left behind by a removal is noticed.
    bool Exists(std::string_view name) const { return fs::exists(fs::symlink_status(m_folder.Path(name))); }
    // Follows links, and keeps the sticky bit along with the usual nine, so that 01777 can be
    // compared whole.
    int ModeOf(std::string_view name) const { return static_cast<int>(fs::status(m_folder.Path(name)).permissions()); }

    /// What a pattern finds, without the folder's own path.
    Names Find(std::string_view pattern, FindFiles::FindFlags flags = FindFiles::kNoFlags) const
    {
        Names names;
        // Only absolute results lose the folder's prefix. With kResolveLinks a link comes back as
        // its own text, such as "elsewhere", which is shorter than the prefix, and substr would
        // throw. Path("") ends in a slash, so what remains is "kept" and not "/kept". The set
        // drops order and duplicates, so neither is checked.
        for (const WideString& found : FindFiles().getFilenames(At(pattern), flags))
            names.insert(Text(found).substr(IsAbs(found) ? m_folder.Path("").size() : 0));
        return names;
    }

    /// Makes a Chain of directories below `top`, each holding a file, one at a time since no path may reach the lowest
    /// ones. Gives the lowest.
    FileDescriptor MakeChain(std::string_view top, int levels) const
    {
        fs::create_directories(m_folder.Path(top));
        // Each level is made and opened relative to the descriptor of the one above, so no path
        // grows with the depth. The top folder itself gets no file, and with zero levels it is the
        // one returned.
        FileDescriptor level(open(m_folder.Path(top).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        for (int n = 0; n < levels; ++n) {
            EXPECT_EQ(mkdirat(level.get(), "d", 0700), 0) << n;
            // The right side is evaluated first, so the old level is still open while the new one
            // is opened from it; only then does the assignment replace it.
            level = FileDescriptor(openat(level.get(), "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
            EXPECT_TRUE(FileDescriptor(openat(level.get(), "file", O_CREAT | O_WRONLY | O_CLOEXEC, 0600))) << n;
        }
        return level;
    }

    support::TempFolder m_folder;
};

TEST_F(Files, RelativePathsAreRefused)
{
    const WideString file = Make("a");
    // SetCWD hands back the directory it left. The working directory is shared by the whole
    // process, so it is restored even if a call below throws.
    const ScopeExit goBack([previous = SetCWD(At(""))] { SetCWD(previous); });
    // "." does exist, but the question answers false for a relative path, while DoesFileExist
    // below throws for one.
    EXPECT_FALSE(IsDirectory(L"."));
    EXPECT_THROW(DoesFileExist("a"), InvalidArgument);
    EXPECT_THROW(CreateDir(L"d/"), InvalidArgument);
    EXPECT_THROW(RemoveDirForce(L"."), NonexistentException);
    EXPECT_THROW(RemoveFile(L"a", false), InvalidArgument);
    EXPECT_THROW(CpFile(file, "b", true), InvalidArgument);
    EXPECT_THROW(RenameFile("a", At("b")), InvalidArgument);
    EXPECT_TRUE(DoesFileExist(AbsPath("a")));
    // A search is the exception that accepts a relative pattern, and it marks its results with
    // "./".
    EXPECT_EQ(Text(FindFiles().getFilenames("*")[0]), "./a");

    // With true as the second argument, the relative path that threw above passes quietly. The
    // last call, with false, shows that the file is gone by then.
    RemoveFile(L"a", true);
    RemoveFile(file, true);
    EXPECT_THROW(RemoveFile(file, false), PosixError);
}

TEST_F(Files, QuestionsTellKindsApart)
{
    const WideString file = Make("d/file");
    // The link's text is relative, and ResolveSymLink below must give back that text as stored,
    // not a full path.
    CreateSymLink(At("link"), "./d");
    EXPECT_TRUE(IsDirectory(At("link").c_str()));
    EXPECT_FALSE(DoesFileExist(At("d")));
    EXPECT_FALSE(DoesFileExist(At("missing")));
    // A missing name is a plain no, but here a file stands where a folder is needed, which is an
    // error and not an answer.
    EXPECT_THROW(DoesFileExist(At("d/file/below")), PosixError);
    EXPECT_EQ(Text(ResolveSymLink(At("link"))), "./d");
    EXPECT_THROW(ResolveSymLink(file), InvalidArgument);
}

TEST_F(Files, TemporaryNamesAreFreshAndMakeNoFile)
{
    // The folder is given once without its last slash and once with it, and the name must come out
    // right for the first. No file is made, so two calls cannot differ by finding each other's
    // file; the names themselves must be fresh.
    const std::string name = Text(TempFileName("pre", m_folder.Path().c_str()));
    EXPECT_TRUE(name.starts_with(m_folder.Path("pre"))) << name;
    EXPECT_NE(name, Text(TempFileName("pre", At(""))));
    EXPECT_TRUE(fs::is_empty(m_folder.Path()));
    EXPECT_THROW(TempFileName("", At("")), InvalidArgument);
    EXPECT_THROW(TempFileName("pre", At("missing")), NonexistentException);
}

TEST_F(Files, DirectoriesAreMadeUpToTheLastSlash)
{
    // The mask is set so that a mode passed only to mkdir would show: 01777 under 077 would come
    // out as 01700. The test expects the full 01777, which needs the mode to be set after the
    // folder is made.
    const ScopeExit restoreMask([mask = umask(077)] { umask(mask); });
    // Without a last slash, "b" counts as the name of a file to come, so only "a" is made.
    CreateDir(At("a/b").c_str());
    EXPECT_FALSE(Exists("a/b"));
    // "a" exists already and keeps its 0700, while "b" and "c" are new and both get the mode. The
    // doubled slash makes no folder of its own.
    CreateDir(At("a/b//c/").c_str(), 01777);
    EXPECT_EQ(ModeOf("a"), 0700);
    EXPECT_EQ(ModeOf("a/b"), 01777);
    EXPECT_EQ(ModeOf("a/b/c"), 01777);
    EXPECT_THROW(CreateDir((Make("file") + "/d/").c_str()), ObjectAlreadyExists);
    // A name of 300 characters is over the 255 that Linux allows, so the system refuses it.
    EXPECT_THROW(CreateDir(At(std::string(300, 'x') + '/').c_str()), AccessDenied);
}

TEST_F(Files, RemovingATreeNeverFollowsALink)
{
    Make("kept/file");
    Make("tree/sub/.hidden");
    CreateSymLink(At("tree/link"), At("kept"));
    CreateSymLink(At("link"), At("kept"));
    // The plain removal does not take a folder that still has entries; only the forced one empties
    // it first.
    EXPECT_THROW(RemoveDir(At("tree").c_str()), AccessDenied);
    RemoveDirForce(At("tree").c_str());
    // The slash after a link's name normally makes the system follow it to the folder. The removal
    // must take away the link alone, which the two checks below confirm.
    RemoveDirForce(At("link/").c_str());
    EXPECT_EQ(Find("*"), Names{"kept"});
    EXPECT_TRUE(Exists("kept/file"));
}

TEST_F(Files, ACopyOverwritesOnlyWhenAskedAndNeverItsSource)
{
    const std::string bytes(10000, 'b');
    const WideString source = Make("a", bytes);
    CpFile(source, At("A"), false);
    EXPECT_EQ(Read("A"), bytes);
    EXPECT_EQ(ModeOf("A"), 0600);
    EXPECT_THROW(CpFile(source, source, false), FileAlreadyExists);
    // One byte replaces 10,000, so the old contents must be cut off and not just written over from
    // the start.
    CpFile(Make("short", "s"), At("A"), true);
    EXPECT_EQ(Read("A"), "s");

    CreateSymLink(At("soft"), source);
    fs::create_hard_link(Text(source), m_folder.Path("hard"));
    // All four names lead to the same file, and opening it as a truncated target would empty it
    // before it is read. The paths differ, and a hard link can be told only by device and inode,
    // so comparing path text is not enough.
    for (const char* alias : {"a", "./a", "soft", "hard"})
        CpFile(source, At(alias), true);
    EXPECT_EQ(Read("a"), bytes);
    EXPECT_THROW(CpFile(At(""), At("b"), true), FileReadFailed);
}

TEST_F(Files, ATreeIsCopiedWithoutHiddenEntriesAndNotIntoItself)
{
    Make("tree/sub/file", "x");
    Make("tree/.hidden");
    // "tree2" begins with the text "tree" without lying inside it, so the check for a copy into
    // itself must compare whole names.
    CpDir(At("tree"), At("tree2/"));
    EXPECT_EQ(Read("tree2/sub/file"), "x");
    EXPECT_FALSE(Exists("tree2/.hidden"));
    // Only a trailing slash asks for the target to be made.
    EXPECT_ANY_THROW(CpDir(At("tree"), At("tree3")));
    EXPECT_FALSE(Exists("tree3"));

    CreateSymLink(At("alias"), At("tree/sub"));
    // The target may be the tree itself, a folder below it that does not exist yet, or a path
    // through a link whose text says nothing of the tree. The check must come before the target is
    // made, or "tree/new" would show up in the search below.
    for (const char* inside : {"tree", "tree/new/deeper/", "alias/new/"})
        EXPECT_THROW(CpDir(At("tree"), At(inside)), InvalidArgument) << inside;
    EXPECT_EQ(Find("tree/*"), Names{"tree/sub"});
}

TEST_F(Files, TreesAreWalkedByTheBytesOfTheirNames)
{
    // Each name is one that the locale cannot turn into wide text.
    const std::pair<const char*, std::string> cases[] = {{"C", "caf\xe9"}, {"C.UTF-8", "bad\xff"}};
    for (const auto& [locale, name] : cases) {
        const InLocale inLocale(locale);
        // A folder and the file in it both carry the name, so descending and copying are tried
        // alike. The next name has the same bytes after a dot and must still be recognized as
        // hidden.
        Make("tree/" + name + "/" + name, "x");
        Make("tree/." + name);
        CpDir(At("tree"), At("copy/"));
        EXPECT_EQ(Read("copy/" + name + "/" + name), "x") << locale;
        EXPECT_FALSE(Exists("copy/." + name)) << locale;
        RemoveDirForce(At("tree").c_str());
        RemoveDirForce(At("copy").c_str());
        EXPECT_TRUE(fs::is_empty(m_folder.Path())) << locale;
    }
}

TEST_F(Files, ATreeCopyFollowsEveryLinkButOneThatWouldLoop)
{
    // A link on either side, where it leads, and what the copy makes of it or the error that stops it before it makes
    // anything for the link.
    const struct {
        const char* link;
        const char* text;
        int error;
        const char* copied;
    } cases[] = {
        {"in/tree/sub/link", "file", 0, "out/copy/sub/link"},
        {"in/tree/sub/link", "../other", 0, "out/copy/sub/link/file"},
        {"in/tree/sub/link", "../../elsewhere", 0, "out/copy/sub/link/file"},
        {"in/tree/sub/link", "missing", ENOENT, nullptr},
        {"in/tree/sub/link", ".", ELOOP, nullptr},
        {"in/tree/sub/link", "..", ELOOP, nullptr},
        {"in/tree/sub/link", "../..", ELOOP, nullptr},
        {"in/tree/sub/link", "../../../out/copy", ELOOP, nullptr},
        {"in/tree/sub/link", "../../../out/copy/sub", ELOOP, nullptr},
        {"in/tree/sub/link", "../../../out", ELOOP, nullptr},
        {"in/tree/sub/link", "../../..", ELOOP, nullptr},
        {"in/tree/sub/link", "/", ELOOP, nullptr},
        {"out/copy/sub", "kept", 0, "out/copy/kept/file"},
        {"out/copy/sub", "../../in/tree/other", ELOOP, nullptr},
    };
    // The refused links lead to a folder that holds the link, to the target, or to a folder that
    // holds either; following one would feed the copy its own output or never end. In the last
    // case the target's "sub" leads into the source, so the copy would write there. "kept" is
    // harmless: "sub/file" goes through the link and lands in "out/copy/kept/file".
    for (const auto& [link, text, error, copied] : cases) {
        Make("in/tree/sub/file", "x");
        Make("in/tree/other/file", "x");
        Make("in/elsewhere/file", "x");
        // The target has to exist, as it is named without a last slash below.
        Make("out/copy/kept/");
        CreateSymLink(At(link), text);
        if (error == 0) {
            CpDir(At("in/tree"), At("out/copy"));
            EXPECT_EQ(Read(copied), "x") << text;
            // What a link leads to is copied, so the copy holds a file or folder in its place.
            EXPECT_FALSE(fs::is_symlink(m_folder.Path("out/copy/sub/link"))) << text;
        } else {
            EXPECT_THAT([&] { CpDir(At("in/tree"), At("out/copy")); }, kThrowsPosixError(error)) << text;
            EXPECT_FALSE(Exists("out/copy/sub/link")) << text;
        }
        // remove_all unlinks a link without following it, which matters with a link to "/" in the
        // tree.
        fs::remove_all(m_folder.Path("in"));
        fs::remove_all(m_folder.Path("out"));
    }
}

/// A tree that the system installed. Links to sibling directories and to directories outside are common in each.
class InstalledTree : public Files, public testing::WithParamInterface<const char*> {};

INSTANTIATE_TEST_SUITE_P(, InstalledTree, testing::Values("/usr/share/doc", "/usr/include", "/usr/share/zoneinfo"));

TEST_P(InstalledTree, IsCopiedWhole)
{
    const std::string tree = GetParam();
    ASSERT_TRUE(fs::is_directory(tree));
    CpDir(tree.c_str(), At("copy/"));
    // diff follows links, so it compares what a link in the source leads to with the real entry in
    // the copy, and it also reports names that only one side has. Hidden names are left out
    // because the copy skips them. It exits with 0 only if nothing differs.
    EXPECT_EQ(std::system(("diff -rq --exclude='.*' " + tree + ' ' + m_folder.Path("copy")).c_str()), 0);
    RemoveDirForce(At("copy").c_str());
    EXPECT_TRUE(fs::is_empty(m_folder.Path()));
}

TEST_F(Files, ATreeCopyRefusesWhatIsNeitherAFileNorADirectoryBeforeMakingIt)
{
    const auto makeSocket = [](const std::string& path) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        // One byte fewer than the field is filled, so the zeroed address keeps an ending zero.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        const int socket = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // bind makes the entry in the file system, and it stays there after the descriptor is
        // closed.
        EXPECT_EQ(bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << path;
        close(socket);
    };
    const std::pair<const char*, std::function<void(const std::string&)>> kinds[] = {
        {"FIFO", [](const std::string& path) { EXPECT_EQ(mkfifo(path.c_str(), 0600), 0); }},
        {"socket", makeSocket},
        {"link to a device", [](const std::string& path) { fs::create_symlink("/dev/zero", path); }},
        {"link to a FIFO",
         [&](const std::string& path) {
             mkfifo(m_folder.Path("fifo").c_str(), 0600);
             fs::create_symlink(m_folder.Path("fifo"), path);
         }},
    };
    // A copy that opened these like files could hang instead of failing: a FIFO waits for its
    // other end, and /dev/zero never runs out.
    for (const auto& [kind, make] : kinds) {
        // On either side, since writing into a FIFO waits once it is full.
        for (const char* side : {"tree", "copy"}) {
            Make("tree/file", "x");
            Make("copy/");
            make(m_folder.Path(side) + "/odd");
            // With the odd entry in the target, the source needs an ordinary file of the same name
            // to be written onto it. The s suffix makes this a comparison of text and not of
            // pointers.
            if (side == "copy"s)
                Make("tree/odd", "x");
            EXPECT_THAT([&] { CpDir(At("tree"), At("copy")); }, kThrowsPosixError(ENOTSUP)) << kind << " in " << side;
            // An odd entry in the source must not turn up in the copy, and one that was already in
            // the target must still be there.
            EXPECT_EQ(Exists("copy/odd"), side == "copy"s) << kind;
            fs::remove_all(m_folder.Path("tree"));
            fs::remove_all(m_folder.Path("copy"));
            fs::remove(m_folder.Path("fifo"));
        }
    }
}

TEST_F(Files, ATreeCopyNeverWritesThroughALinkSwappedInForATargetFolder)
{
    constexpr int kSubfolders = 8;
    constexpr int kFiles = 50;
    const auto sub = [](int n) { return std::to_string(n); };
    for (int s = 0; s < kSubfolders; ++s) {
        for (int n = 0; n < kFiles; ++n)
            Make("tree/" + sub(s) + "/f" + std::to_string(n), "x");
    }
    Make("outside/");
    // A plain int is enough: only the other thread adds to it, and the main thread reads it after
    // joining that thread.
    int swapped = 0;
    for (int round = 0; round < 10; ++round) {
        Make("copy/");
        for (int s = 0; s < kSubfolders; ++s) {
            fs::create_directories(m_folder.Path("links"));
            fs::create_symlink(m_folder.Path("outside"), m_folder.Path("links/" + sub(s)));
        }
        // Ends the other thread's wait when the copy stops early. The folders still missing would
        // then never appear, and the join would hang.
        std::atomic<bool> copied = false;
        std::latch start(2);
        std::thread other([&] {
            start.arrive_and_wait();
            // Each folder as soon as the copy has made it, in one step, so that the target never lacks the name.
            for (int s = 0; s < kSubfolders; ++s) {
                const std::string folder = m_folder.Path("copy/" + sub(s));
                while (!fs::exists(fs::symlink_status(folder)) && !copied)
                    std::this_thread::yield();
                // The exchange swaps folder and link in one step and fails if the folder is not
                // there, so only real swaps are counted.
                swapped += renameat2(AT_FDCWD, folder.c_str(), AT_FDCWD, m_folder.Path("links/" + sub(s)).c_str(),
                                     RENAME_EXCHANGE) == 0;
            }
        });
        start.arrive_and_wait();
        // Both outcomes are accepted: a copy that finishes, or one that meets the link and stops
        // with ELOOP. What matters is that "outside" stays empty.
        try {
            CpDir(At("tree"), At("copy"));
        } catch (const PosixError& error) {
            EXPECT_EQ(error.whatcode(), ELOOP) << round;
        } catch (const std::exception& error) {
            // Not let out past the thread, which must be joined first.
            ADD_FAILURE() << "round " << round << ": " << error.what();
        }
        copied = true;
        other.join();
        EXPECT_TRUE(fs::is_empty(m_folder.Path("outside"))) << round;
        fs::remove_all(m_folder.Path("copy"));
        fs::remove_all(m_folder.Path("links"));
    }
    // Without a single swap in all the rounds, the checks above would have shown nothing.
    EXPECT_GT(swapped, 0);
}

TEST_F(Files, ADeepTreeIsCopiedWithFewDescriptorsAndThroughALinkInTheTarget)
{
    // Deeper than a process could go with a descriptor for each level, or a thread with a small stack with a call for
    // each. A folder far up in the target is a link to one outside it, which the copy follows, and goes back up
    // through.
    constexpr int kLevels = 1'500;
    constexpr int kLinked = 20;
    MakeChain("tree", kLevels);
    // One level short of the link, so that the twentieth "d" is free and can be made as the link
    // to "kept".
    MakeChain("copy", kLinked - 1);
    Make("kept/");
    fs::create_symlink(m_folder.Path("kept"), m_folder.Path("copy" + Chain(kLinked)));
    UnderTheUsualDescriptorLimit([&] { OnASmallStack([&] { CpDir(At("tree"), At("copy")); }); });
    EXPECT_EQ(std::system(("diff -rq " + m_folder.Path("tree") + ' ' + m_folder.Path("copy")).c_str()), 0);
    // The file of the level behind the link landed in "kept", and the link itself was not replaced
    // by a folder.
    EXPECT_TRUE(Exists("kept/file"));
    EXPECT_TRUE(fs::is_symlink(m_folder.Path("copy" + Chain(kLinked))));
}

TEST_F(Files, RemovingATreeCountsWhatAnotherThreadRemovesMeanwhile)
{
    for (int round = 0; round < 20; ++round) {
        // Spreads 40 files over the folders "0" to "3", ten in each: file 6 goes into folder 2.
        for (int n = 0; n < 40; ++n)
            Make("tree/" + std::to_string(n % 4) + "/" + std::to_string(n), "x");
        std::latch start(2);
        std::thread other([&] {
            start.arrive_and_wait();
            // Not the tree itself: that would be missing already when it is to be removed.
            for (int n = 0; n < 4; ++n) {
                // Both threads delete the same entries, so this one may fail at any of them. The
                // error code keeps that from becoming an exception, which would end the process
                // when it left the thread.
                std::error_code ignored;
                fs::remove_all(m_folder.Path("tree/" + std::to_string(n)), ignored);
            }
        });
        start.arrive_and_wait();
        // An entry that is gone by the time its turn comes counts as removed and is no error.
        EXPECT_NO_THROW(RemoveDirForce(At("tree").c_str())) << round;
        other.join();
        EXPECT_FALSE(Exists("tree")) << round;
    }
}

TEST_F(Files, RemovingATreeRemovesASubfolderSwappedForALinkAsTheLink)
{
    constexpr int kSubfolders = 8;
    constexpr int kFiles = 20;
    const auto sub = [](int n) { return std::to_string(n); };
    const auto file = [](int n) { return "f" + std::to_string(n); };
    int swapped = 0;
    for (int round = 0; round < 20; ++round) {
        // Each subfolder holds the names of "kept", and its stand-in is a link to it.
        for (int n = 0; n < kFiles; ++n)
            Make("kept/" + file(n), "x");
        for (int s = 0; s < kSubfolders; ++s) {
            for (int n = 0; n < kFiles; ++n)
                Make("tree/" + sub(s) + "/" + file(n), "x");
            fs::create_directories(m_folder.Path("links"));
            // The names behind the link are the same as in the subfolder, so a removal that went
            // on by path after the swap would delete the files of "kept", and the count below
            // would drop.
            fs::create_symlink(m_folder.Path("kept"), m_folder.Path("links/" + sub(s)));
        }
        std::latch start(2);
        std::thread other([&] {
            start.arrive_and_wait();
            // One step each, so that the tree never lacks the name.
            for (int s = 0; s < kSubfolders; ++s)
                swapped += renameat2(AT_FDCWD, m_folder.Path("tree/" + sub(s)).c_str(), AT_FDCWD,
                                     m_folder.Path("links/" + sub(s)).c_str(), RENAME_EXCHANGE) == 0;
        });
        start.arrive_and_wait();
        EXPECT_NO_THROW(RemoveDirForce(At("tree").c_str())) << round;
        other.join();
        EXPECT_FALSE(Exists("tree")) << round;
        // Comes after the join, since a failed ASSERT returns at once, and destroying a thread not
        // yet joined would end the process.
        ASSERT_EQ(Find("kept/*").size(), kFiles) << round;
        fs::remove_all(m_folder.Path("links"));
    }
    EXPECT_GT(swapped, 0);
}

TEST_F(Files, RemovingATreeReachesBelowTheLongestPath)
{
    // Made level by level, since no path names the lowest ones.
    const std::string name(100, 'd');
    // With a PATH_MAX of 4,096 this is 8,192 / 100 = 81 levels. At 101 characters each, slash
    // included, the lowest path is 8,181 long, about twice what one call accepts.
    const int levels = 2 * PATH_MAX / static_cast<int>(name.size());
    Make("tree/");
    FileDescriptor level(open(m_folder.Path("tree").c_str(), O_RDONLY | O_DIRECTORY));
    for (int n = 0; n < levels; ++n) {
        ASSERT_EQ(mkdirat(level.get(), name.c_str(), 0700), 0) << n;
        level = FileDescriptor(openat(level.get(), name.c_str(), O_RDONLY | O_DIRECTORY));
    }
    // The lowest folder is not empty, so the removal has to get all the way down before it can
    // remove anything.
    EXPECT_TRUE(FileDescriptor(openat(level.get(), "file", O_CREAT | O_WRONLY, 0600)));
    RemoveDirForce(At("tree").c_str());
    EXPECT_FALSE(Exists("tree"));
}

TEST_F(Files, RemovingATreeOfAnyDepthHoldsFewDescriptors)
{
    // Deeper than a process could go with a descriptor for each level.
    for (const int levels : {1'100, 2'000}) {
        // Built in the parent under its own limit; only the removal runs in the child. The
        // returned descriptor is a temporary that ends with this statement.
        MakeChain("tree", levels);
        UnderTheUsualDescriptorLimit([&] { RemoveDirForce(At("tree").c_str()); });
        EXPECT_FALSE(Exists("tree")) << levels;
    }
}

TEST_F(Files, TwoRemovalsOfOneDeepTreeCountWhatTheOtherRemoves)
{
    // Each comes back up through folders that the other has removed meanwhile, far below those it holds open.
    for (int round = 0; round < 10; ++round) {
        MakeChain("tree", 300);
        std::latch start(2);
        const auto remove = [&] {
            start.arrive_and_wait();
            try {
                // The handler for the missing tree must stay ahead of the general one, which would
                // otherwise report that harmless case as a failure. It covers the thread that
                // starts too late.
                RemoveDirForce(At("tree").c_str());
            } catch (const NonexistentException&) {
                // The other had removed all before this one began.
            } catch (const std::exception& error) {
                ADD_FAILURE() << error.what() << " in round " << round;
            }
        };
        std::thread other(remove);
        remove();
        other.join();
        EXPECT_FALSE(Exists("tree")) << round;
    }
}

TEST_F(Files, RemovingATreeRefusesAPathThatEndsInADotName)
{
    Make("dd/sub/file");
    Make("dd/other/file");
    // The last name counts once the slashes after it are dropped, so "dd/sub/..//" is refused like
    // "dd/sub/..". It would otherwise remove "dd", with "other" in it, though the path speaks of
    // "sub".
    for (const char* path : {"dd/.", "dd/./", "dd/sub/..", "dd/sub/..//"}) {
        EXPECT_THAT([&] { RemoveDirForce(At(path).c_str()); }, kThrowsPosixError(EINVAL)) << path;
        EXPECT_TRUE(Exists("dd/sub/file") && Exists("dd/other/file")) << path;
    }
    // A dot name in the middle is allowed: this path leads to "dd/other", and only that is
    // removed.
    RemoveDirForce(At("dd/sub/../other").c_str());
    EXPECT_EQ(Find("dd/*"), Names{"dd/sub"});
}

TEST_F(Files, RemovingATreeStopsAtAFolderSwappedAboveThoseItHoldsOpen)
{
    // A chain far deeper than the directories that the removal holds open, with many files at the bottom. While it
    // unlinks them, a folder near the top is swapped for a link to a folder outside, and comes to lie outside itself.
    constexpr int kLevels = 100;
    constexpr int kSwapped = 10;
    constexpr int kFiles = 4'000;
    const std::string swapped = "tree" + Chain(kSwapped);
    bool landed = false;
    // Whether the swap comes in time depends on the scheduler, so rounds are repeated until one
    // counts, five at most.
    for (int round = 0; round < 5 && !landed; ++round) {
        const FileDescriptor bottom = MakeChain("tree", kLevels);
        for (int n = 0; n < kFiles; ++n)
            EXPECT_TRUE(FileDescriptor(openat(bottom.get(), std::to_string(n).c_str(), O_CREAT | O_WRONLY, 0600)));
        Make("kept/file");
        Make("links/");
        fs::create_symlink(m_folder.Path("kept"), m_folder.Path("links/d"));

        const FileDescriptor events(inotify_init1(IN_CLOEXEC));
        // The watch is on the lowest folder, so its first event tells that the removal has got
        // there and begun to unlink files.
        const int watch = inotify_add_watch(events.get(), m_folder.Path("tree" + Chain(kLevels)).c_str(), IN_DELETE);
        ASSERT_GE(watch, 0);
        bool exchanged = false;
        std::ptrdiff_t left = 0;
        std::thread other([&] {
            // Room for one event with the longest possible name. With less, read could fail
            // instead of giving the event.
            char event[sizeof(inotify_event) + NAME_MAX + 1];
            if (read(events.get(), event, sizeof event) <= 0)
                return;
            exchanged = renameat2(AT_FDCWD, m_folder.Path(swapped).c_str(), AT_FDCWD, m_folder.Path("links/d").c_str(),
                                  RENAME_EXCHANGE) == 0;
            std::error_code ignored;
            // Counts what is left at the bottom, by its new path. After the swap "links/d" is the
            // old tenth level, and 90 more lead down to the hundredth, hence 100 - 10 + 1 = 91
            // names. A count above zero, taken after the swap, proves that the removal was still
            // at the bottom when the swap happened. If the path cannot be opened, the count is
            // zero.
            left =
                std::distance(fs::directory_iterator(m_folder.Path("links" + Chain(kLevels - kSwapped + 1)), ignored),
                              fs::directory_iterator());
        });
        bool stopped = false;
        try {
            RemoveDirForce(At("tree").c_str());
        } catch (const AccessDenied&) {
            stopped = true;
        }
        inotify_rm_watch(events.get(), watch); // Wakes the other thread if nothing did.
        other.join();

        EXPECT_EQ(Find("kept/*"), Names{"kept/file"}) << round;
        // While the removal was at the bottom, none of the folders near the top was open.
        if (exchanged && left > 0) {
            landed = true;
            // Coming back up, the removal has to notice that the folder moved, and stop. The next
            // two checks show that it deleted neither the link now standing in the tree nor the
            // folder moved out of it.
            EXPECT_TRUE(stopped) << round;
            EXPECT_TRUE(fs::is_symlink(m_folder.Path(swapped))) << round;
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(m_folder.Path("links/d")))) << round;
        }
        for (const char* name : {"tree", "links", "kept"})
            fs::remove_all(m_folder.Path(name));
    }
    EXPECT_TRUE(landed);
}

TEST_F(Files, AWidePathThatTheLocaleCannotExpressIsRefusedBeforeAnythingIsTouched)
{
    // Each stands for a name that would become "odd?", which holds a tree that must stay as it is.
    const std::pair<const char*, std::wstring> cases[] = {
        {"C", L"odd\u00E9"},
        {"C.UTF-8", L"odd\xD800"},
        {"C.UTF-8", L"odd\x110000"},
        {"C.UTF-8", std::wstring(L"odd") + static_cast<wchar_t>(static_cast<char>(0xFF))},
    };
    const char* previousRoot = std::getenv("QZKELTMPSHAREDFILEDIR");
    // Copied before setenv changes the variable, as the pointer from getenv may not survive that.
    // Afterwards the pointer only tells whether the variable was set at all, so that an unset one
    // is not restored as an empty one.
    const std::string keptRoot = previousRoot ? previousRoot : "";
    setenv("QZKELTMPSHAREDFILEDIR", m_folder.Path().c_str(), 1);
    const ScopeExit restoreRoot([&] {
        if (previousRoot)
            setenv("QZKELTMPSHAREDFILEDIR", keptRoot.c_str(), 1);
        else
            unsetenv("QZKELTMPSHAREDFILEDIR");
    });
    const WideString file = Make("file", "x");
    Make("odd?/sub/file", "x");
    CreateSymLink(At("link"), At("odd?"));

    for (const auto& [locale, name] : cases) {
        const InLocale inLocale(locale);
        // At("") ends in a slash, so the name can simply be appended.
        const WideString odd = At("") + WideString(name.data(), static_cast<std::uint32_t>(name.size()));
        const WideString below = odd + L"/sub/";
        // The odd name is tried as source and as target, in the last part of a path and in a
        // folder above it. If it became "odd?", these calls would reach the real tree: BinaryFile
        // would empty its file, and RemoveDirForce would delete it all.
        const std::pair<const char*, std::function<void()>> operations[] = {
            {"RemoveDirForce", [&] { RemoveDirForce(odd.c_str()); }},
            {"RemoveDir", [&] { RemoveDir((below + L"x").c_str()); }},
            {"RemoveFile", [&] { RemoveFile(below + L"file", false); }},
            {"CreateDir", [&] { CreateDir((below + L"new/").c_str()); }},
            {"CpFile", [&] { CpFile(file, below + L"file", true); }},
            {"CpFile from", [&] { CpFile(below + L"file", At("copied"), true); }},
            {"CpDir", [&] { CpDir(At("odd?"), odd); }},
            {"CpDir from", [&] { CpDir(odd, At("copied/")); }},
            {"RenameFile", [&] { RenameFile(file, below + L"file"); }},
            {"CreateSymLink", [&] { CreateSymLink(below + L"link", file); }},
            {"CreateSymLink to", [&] { CreateSymLink(At("new link"), odd); }},
            {"ResolveSymLink", [&] { ResolveSymLink(below + L"link"); }},
            {"SetCWD", [&] { SetCWD(odd); }},
            {"TempFileName", [&] { TempFileName(name.c_str(), At("odd?")); }},
            {"BinaryFile", [&] { BinaryFile(below + L"file", BinaryFile::kReadWrite | BinaryFile::kTruncate); }},
            {"getFilenames", [&] { FindFiles().getFilenames(below + L"*"); }},
            {"BuildSharedUnixFilePath", [&] { BuildSharedUnixFilePath(L"shared", odd.substr(odd.rfind(L'/') + 1)); }},
            {"CreateSharedUnixDir", [&] { CreateSharedUnixDir(below + L"shared"); }},
        };
        for (const auto& [operation, act] : operations)
            EXPECT_THAT(act, kThrowsPosixError(EILSEQ)) << operation << " in " << locale;
        // These questions cannot fail with an error here; for a name that cannot be expressed the
        // answer is no.
        EXPECT_FALSE(IsDirectory(odd.c_str()) || IsSymLink((below + L"link").c_str()) || DoesFileExist(below + L"file"))
            << locale;
        // A quiet removal hides the error but must not fall back to "odd?", which the next line
        // verifies.
        RemoveFile(below + L"file", true);
        EXPECT_EQ(Read("odd?/sub/file"), "x") << locale;
    }
    // The loop has ended, so the locale is "C" again. No "copied" or "new link" may be left over
    // from the refused operations.
    EXPECT_EQ(Find("*"), (Names{"file", "link", "odd?"}));
    EXPECT_EQ(Find("odd?/*"), Names{"odd?/sub"});
    EXPECT_EQ(Find("odd?/sub/*"), Names{"odd?/sub/file"});
}

TEST_F(Files, AWidePathWithAZeroIsRefusedRatherThanCut)
{
    const WideString file = Make("file", "x");
    // The length is given because a zero would otherwise end the text; 11 takes the ten characters
    // and the closing zero. Read as a C string, the path would stop at "file", an existing file
    // that these operations would then remove or empty.
    const WideString cut = At("file") + WideString(L"\0/../other", 11);
    const std::pair<const char*, std::function<void()>> operations[] = {
        {"RemoveFile", [&] { RemoveFile(cut, false); }},
        {"CpFile", [&] { CpFile(At("other"), cut, true); }},
        {"RenameFile", [&] { RenameFile(cut, At("other")); }},
        {"BinaryFile", [&] { BinaryFile(cut, BinaryFile::kWriteOnly | BinaryFile::kTruncate); }},
    };
    // Made before the operations run, so that none can fail merely because "other" is missing.
    Make("other", "y");
    for (const auto& [operation, act] : operations)
        EXPECT_THAT(act, kThrowsPosixError(EILSEQ)) << operation;
    EXPECT_FALSE(DoesFileExist(cut));
    EXPECT_EQ(Read("file"), "x");
}

TEST_F(Files, ARenameMayChangeOnlyTheCase)
{
    RenameFile(Make("a"), At("A"));
    EXPECT_EQ(Find("*"), Names{"A"});
    // The old name is really gone, so this needs a file system that tells "a" from "A".
    EXPECT_THROW(RenameFile(At("a"), At("b")), PosixError);
}

TEST_F(Files, AMoveAcrossFileSystemsKeepsTheTargetUntilTheCopyIsWhole)
{
    struct stat here;
    struct stat there;
    // A plain rename works only within one file system, so the test needs a second one to force a
    // copy. The device numbers are compared last, when both calls are known to have filled their
    // structs.
    if (stat(m_folder.Path().c_str(), &here) != 0 || stat("/dev/shm", &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system";
    const support::TempFolder other("/dev/shm");
    const WideString target = Make("target", "old");

    // A directory opens like a file, and then cannot be read.
    EXPECT_THROW(RenameFile(other.Path().c_str(), target), FileReadFailed);
    EXPECT_EQ(Read("target"), "old");
    RenameFile(other.Write("source", "new").c_str(), target);
    EXPECT_EQ(Read("target"), "new");
    EXPECT_EQ(ModeOf("target"), 0600);
    // Hidden names are included so that a temporary file left beside the target would be seen,
    // even under a name with a dot in front.
    EXPECT_EQ(Find("*", FindFiles::kIncludeHidden), Names{"target"});
    // A move also has to remove its source once the target is in place.
    EXPECT_TRUE(fs::is_empty(other.Path()));
}

TEST_F(Files, PatternsMatchWholeNamesInAnyCase)
{
    for (const char* name : {"a.ini", "B.Ini", "a.ini.ini~", "abc", "ac", "abbc"})
        Make(name);
    // The whole name has to match, so "a.ini.ini~" is left out because of its last character.
    // Below, "?" stands for exactly one character, which rules out "ac" and "abbc", and two stars
    // work like one.
    EXPECT_EQ(Find("*.INI"), (Names{"a.ini", "B.Ini"}));
    EXPECT_EQ(Find("a?c"), Names{"abc"});
    EXPECT_EQ(Find("a**bc*"), (Names{"abc", "abbc"}));
    EXPECT_EQ(Find(""), Names{});
    // Leaving the flags out is not the same as passing kNoFlags, as Find does: for a missing
    // folder the first gives an empty list and the second throws.
    EXPECT_TRUE(FindFiles().getFilenames(At("missing/*")).empty());
    EXPECT_THROW(Find("missing/*"), PosixError);

    // The folder here is the root itself, and the result must have one slash in front, not two.
    const auto root = FindFiles().getFilenames("/pro?");
    ASSERT_EQ(root.size(), 1);
    EXPECT_EQ(Text(root[0]), "/proc");
}

TEST_F(Files, FlagsChooseWhatIsListed)
{
    Make(".hidden");
    Make("d/file");
    // The link leads nowhere, yet it is listed, either under its own name or, with kResolveLinks,
    // as its text.
    CreateSymLink(At("link"), "elsewhere");
    EXPECT_EQ(Find("*", FindFiles::kIncludeHidden), (Names{".hidden", "d", "link"}));
    EXPECT_EQ(Find("*", FindFiles::kDirectoriesOnly), Names{"d/"});
    EXPECT_EQ(Find("*", FindFiles::kResolveLinks), (Names{"d", "elsewhere"}));
    // A backslash in the pattern separates folders like a slash. The dot entries appear only with
    // this flag; kIncludeHidden above does not bring them.
    EXPECT_EQ(Find("d\\*", FindFiles::kAppendDots), (Names{"d/file", "d/.", "d/.."}));
}

TEST_F(Files, ABinaryFileOpensOnceAndTruncatesOnlyWhenAsked)
{
    const WideString name = Make("a", "abcdef");
    EXPECT_THROW(BinaryFile(At("missing"), BinaryFile::kReadOnly), PosixError);
    // The two access modes contradict each other, so nothing is opened. Being quiet, the
    // constructor does not throw, and the object remains usable for a later open. Until then even
    // a write of no bytes gives -1 and not 0.
    BinaryFile file(name, BinaryFile::kWriteOnly | BinaryFile::kReadWrite, /*quiet=*/true);
    EXPECT_EQ(file.writeExactSize("", 0), -1);

    file.open(name, BinaryFile::kReadWrite | BinaryFile::kCreate);
    // A second open is refused while the first file is still open, and it leaves that one alone,
    // as the write after it shows.
    EXPECT_EQ(file.openNoThrow(name, BinaryFile::kReadOnly), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(file.write("X", 1), 1);
    // kCreate did not empty the existing file, so "X" only replaced the first byte: "abcdef"
    // became "Xbcdef", and three bytes of that are "Xbc".
    file.resize(3);
    EXPECT_EQ(Read("a"), "Xbc");
    file.close();
    file.open(name, BinaryFile::kWriteOnly | BinaryFile::kTruncate);
    EXPECT_EQ(Read("a"), "");
}

TEST_F(Files, AnExactReadTakesAllOrNothing)
{
    const BinaryFile file(Make("a", "abcdef"), BinaryFile::kReadOnly);
    // The buffer starts with one byte to show that reads append and do not replace.
    AutoBuffer buffer(">", 1);
    // Ten bytes are asked for and six are there, so nothing is kept and the position goes back:
    // the next exact read still gets "ab". A plain read, by contrast, returns the four bytes that
    // remain.
    EXPECT_EQ(file.readExactSize(buffer, 10), -1);
    EXPECT_EQ(file.read(buffer, UINT32_MAX), -1);
    EXPECT_EQ(file.readExactSize(buffer, 2), 2);
    EXPECT_EQ(file.read(buffer, 10), 4);
    EXPECT_TRUE(buffer == BufferWrapper(">abcdef", 7));
}

TEST_F(Files, AByteVectorWithABadLengthIsLeftUnread)
{
    BinaryFile file(At("a"), BinaryFile::kReadWrite | BinaryFile::kCreate);
    // Four bytes of length and three of data make 7; the empty vector after it is just its length,
    // 4.
    EXPECT_EQ(file.writeByteVector({"abc", 3}, BinaryFile::kBigEndian), 7);
    EXPECT_EQ(file.writeByteVector({}, BinaryFile::kNativeEndian), 4);
    file.write("\xFF\xFF\xFF\xFF", 4);
    // The s suffix keeps the zeros, at which a string made from a plain literal would end.
    EXPECT_EQ(Read("a"), "\0\0\0\3abc\0\0\0\0\xFF\xFF\xFF\xFF"s);

    file.seek(0, BinaryFile::kFromStart);
    AutoBuffer buffer;
    // On a little-endian host the length 00 00 00 03 reads as 0x03000000, about 50 million bytes,
    // far more than the file holds. The read fails before it takes memory and goes back to where
    // it began, so the same vector can be read properly next.
    EXPECT_EQ(file.readByteVector(buffer, BinaryFile::kNativeEndian), -1);
    EXPECT_EQ(buffer.MemUsage(), 0);
    EXPECT_EQ(file.readByteVector(buffer, BinaryFile::kBigEndian), 7);
    EXPECT_EQ(file.readByteVector(buffer, BinaryFile::kBigEndian), 4);
    EXPECT_EQ(file.readByteVector(buffer, BinaryFile::kBigEndian), -1);
    // The failed read of length 0xFFFFFFFF also went back, to 7 + 4 = 11, the place before that
    // length. The buffer keeps the "abc" read earlier.
    EXPECT_EQ(file.seek(0, BinaryFile::kFromCurrent), 11);
    EXPECT_TRUE(buffer == BufferWrapper("abc", 3));
}

} // namespace
} // namespace qz::kel::osdep
