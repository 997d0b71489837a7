#include "qz/kel/osdep/INIFileManager.h"
#include "qz/kel/osdep/ReleaseAssert.h"
#include "support/AllocationSeams.h"
#include "support/TempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace qz::kel::osdep {
namespace {

TEST(INIFileManager, WritesReachTheFileOnlyOnRequest)
{
    const support::TempFolder folder;
    INIFileManager settings(folder.Path("a.ini").c_str(), "Unused");
    EXPECT_TRUE(settings.write("", "lost", 1));
    EXPECT_FALSE(settings.reloadFile());

    settings.write("", "", -1);
    settings.write("S", "text", "a\tb");
    settings.writeRaw("S", "raw", "c:\\t");
    settings.write("S", "on", true);
    settings.write("S", "gone", 7u);
    EXPECT_EQ(settings.removeKey("S", "gone"), 1);
    EXPECT_EQ(settings.removeKey("S", "gone"), 0);
    EXPECT_FALSE(settings.isFileLoaded());
    EXPECT_TRUE(settings.writeFile());
    EXPECT_TRUE(settings.isFileLoaded());
    EXPECT_EQ(folder.Read("a.ini"),
              "[Corvanta]\nDefault = -1\n\n[S]\ntext = \"a\\tb\"\nraw = \"c:\\t\"\non = True\n\n");
}

TEST(INIFileManager, AFailedReadLeavesItsOutputAlone)
{
    const support::TempFolder folder;
    const INIFileManager settings(folder.Write("a.ini", "[Corvanta]\nz=12x\na=\"x\\ty\"\nDefault=2.5").c_str(), "");
    NarrowString text;
    EXPECT_TRUE(settings.read("", "a", text));
    EXPECT_FALSE(settings.read("", "missing", text));
    EXPECT_STREQ(text.c_str(), "x\ty");
    EXPECT_TRUE(settings.readRaw("", "a", text));
    EXPECT_STREQ(text.c_str(), "x\\ty");

    double number = 0;
    EXPECT_TRUE(settings.read("", "", number));
    EXPECT_TRUE(settings.keyPresent("", "z"));
    EXPECT_FALSE(settings.read("", "z", number));
    EXPECT_EQ(number, 2.5);

    Vector<NarrowString> keys;
    settings.enumKeys("", keys);
    EXPECT_TRUE(keys == (Vector<NarrowString>{"z", "a", "Default"}));
    settings.enumKeys("Missing", keys);
    EXPECT_TRUE(keys.empty());
}

TEST(INIFileManager, ChildrenThatExitWhileSettingsAreReadAndWrittenChangeNothing)
{
    // Enough for two blocks of any buffer, so that a read goes on after a child has exited.
    const support::TempFolder folder;
    std::string items;
    for (int n = 1; n <= 100; ++n)
        items += "key number " + std::to_string(n) + " = \"value\"\n";
    const std::string path = folder.Write("a.ini", "[S]\n" + items);
    for (int round = 1; round <= 2; ++round) {
        bool loaded = false;
        bool written = false;
        {
            const support::ExitingChildren children(1000);
            INIFileManager settings(path.c_str(), "S");
            loaded = settings.isFileLoaded();
            settings.write("S", "round", round);
            written = settings.writeFile();
            EXPECT_GT(children.Count(), 100);
        }
        EXPECT_TRUE(loaded);
        EXPECT_TRUE(written);
        EXPECT_TRUE(folder.Read("a.ini") == "[S]\n" + items + "round = " + std::to_string(round) + "\n\n") << round;
    }
}

TEST(ReleaseAssertion, PrintsOnlyIfTheSettingAtLoadTimeAllows)
{
    // The setting is read as the program loads, so this test runs itself again in a folder of its own.
    if (std::getenv("MARVANE_FAIL_ASSERTIONS")) {
        OutputReleaseAssertion("x > 0", "ok", "a", 7);
        OutputReleaseAssertion("x > 0", "", "b", 8);
        return;
    }
    const support::TempFolder folder;
    const std::string command = "cd '" + folder.Path() + "' && MARVANE_FAIL_ASSERTIONS=1 '" +
                                std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' '--gtest_filter=ReleaseAssertion.*' >/dev/null 2>errors";
    const auto printed = [&] { return std::system(command.c_str()) == 0 ? folder.Read("errors") : "failed"; };

    EXPECT_EQ(printed(), "");
    folder.Write("halvex.ini", "[OXE]\nShowReleaseAsserts=False\n");
    EXPECT_EQ(printed(), "");
    folder.Write("halvex.ini", "[OXE]\nShowReleaseAsserts=true\n");
    EXPECT_EQ(printed(), "a(7): Release Assertion failed: ok\a\nb(8): Release Assertion failed: x > 0\a\n");
}

} // namespace
} // namespace qz::kel::osdep
