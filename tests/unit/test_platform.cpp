// The platform layer's pure parts: UTF-8 to UTF-16, environment, user folders, clocks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/Platform.h"
#include "platform/PlatformDetail.h"

namespace {

TEST(Platform, Utf8ToUtf16) {
    struct Case {
        std::string utf8;
        std::u16string utf16;
    };
    const Case cases[] = {
        {"", u""},
        {"perf.log", u"perf.log"},
        {"C:\\Users\\J\xC3\xB6rg\\", u"C:\\Users\\J\u00F6rg\\"},  // two-byte
        {"\xE2\x82\xAC", u"\u20AC"},                              // three-byte
        {"\xF0\x9F\x8E\xA5", u"\U0001F3A5"},                      // four-byte: a surrogate pair
        // Not UTF-8 (a lone continuation byte, an overlong slash, a truncated sequence): read
        // byte by byte as Latin-1 rather than dropped or cut.
        {"a\x80z", u"a\u0080z"},
        {"\xC0\xAF", u"\u00C0\u00AF"},
        {"J\xC3", u"J\u00C3"},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(Platform, EnvironmentDistinguishesEmptyFromMissing) {
    setenv("ZEL_PLATFORM_TEST_EMPTY", "", 1);
    setenv("ZEL_PLATFORM_TEST_SET", "value 1", 1);
    unsetenv("ZEL_PLATFORM_TEST_MISSING");
    std::string v = "untouched";
    EXPECT_TRUE(platform::GetEnv("ZEL_PLATFORM_TEST_EMPTY", v));
    EXPECT_EQ(v, "");
    EXPECT_TRUE(platform::GetEnv("ZEL_PLATFORM_TEST_SET", v));
    EXPECT_EQ(v, "value 1");
    v = "untouched";
    EXPECT_FALSE(platform::GetEnv("ZEL_PLATFORM_TEST_MISSING", v));
    EXPECT_EQ(v, "untouched");
    EXPECT_TRUE(platform::HasEnv("ZEL_PLATFORM_TEST_EMPTY"));
    EXPECT_FALSE(platform::HasEnv("ZEL_PLATFORM_TEST_MISSING"));
    EXPECT_FALSE(platform::HasEnv(nullptr));
}

TEST(Platform, UserFolderComesFromTheDesktopsUserDirsAndIsBuiltOnce) {
    // The list is process-wide and kept once built, so this is the only test that reads it: a home
    // whose ~/.config/user-dirs.dirs (as xdg-user-dirs writes it) names a localised folder.
    char templ[] = "/tmp/zel-home-XXXXXX";
    const std::string home = ::mkdtemp(templ);
    ASSERT_EQ(::mkdir((home + "/.config").c_str(), 0700), 0);
    {
        std::ofstream dirs(home + "/.config/user-dirs.dirs");
        dirs << "# This file is written by xdg-user-dirs-update\n"
                "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n"
                "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n"
                "XDG_MUSIC_DIR=\"$HOME/Musik\"\n";
    }
    unsetenv("XDG_DOCUMENTS_DIR");
    unsetenv("XDG_CONFIG_HOME");
    setenv("HOME", home.c_str(), 1);
    const auto folders = platform::UserFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], home + "/Dokumente/ZelFX/");
    setenv("XDG_DOCUMENTS_DIR", "/data/docs", 1);
    EXPECT_EQ(platform::UserFolders(), folders);
    unsetenv("XDG_DOCUMENTS_DIR");
    ::unlink((home + "/.config/user-dirs.dirs").c_str());
    ::rmdir((home + "/.config").c_str());
    ::rmdir(home.c_str());
}

TEST(Platform, LinuxUserFolderPrefersEnvironmentThenUserDirsThenHome) {
    struct Case {
        const char* xdg;
        const char* userDirs;
        const char* home;
        const char* folder;
    } const cases[] = {
        {"/data/docs", "/home/t/Dokumente", "/home/t", "/data/docs/ZelFX/"},
        {"/data/docs/", "", "/home/t", "/data/docs/ZelFX/"},
        {"", "/home/t/Dokumente", "/home/t", "/home/t/Dokumente/ZelFX/"},
        {"", "", "/home/t", "/home/t/Documents/ZelFX/"},
        {"", "", "/home/t/", "/home/t/Documents/ZelFX/"},
        {"", "", "", ""},  // no folder at all: the list stays empty
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::detail::DocumentsZelFXFolder(c.xdg, c.userDirs, c.home), c.folder)
            << c.xdg << " | " << c.userDirs << " | " << c.home;
}

TEST(Platform, UserDirsFileFollowsXdgConfigHome) {
    struct Case {
        const char* configHome;
        const char* home;
        const char* path;
    } const cases[] = {
        {"", "/home/t", "/home/t/.config/user-dirs.dirs"},
        {"", "/home/t/", "/home/t/.config/user-dirs.dirs"},
        {"/etc/t-config", "/home/t", "/etc/t-config/user-dirs.dirs"},
        {"/etc/t-config/", "", "/etc/t-config/user-dirs.dirs"},
        {"relative/config", "/home/t", "/home/t/.config/user-dirs.dirs"},  // not absolute: ignored
        {"", "", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::detail::UserDirsFilePath(c.configHome, c.home), c.path)
            << c.configHome << " | " << c.home;
}

TEST(Platform, UserDirsParserReadsWhatXdgUserDirsWrites) {
    struct Case {
        const char* what;
        std::string text;
        const char* home;
        const char* documents;
    } const cases[] = {
        {"the file as written",
         "# This file is written by xdg-user-dirs-update\n# If you want to change or add directories, just "
         "edit "
         "the line you're\n# interested in.\n#\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
         "XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n",
         "/home/t", "/home/t/Documents"},
        {"localised, home with a slash", "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n", "/home/t/",
         "/home/t/Dokumente"},
        {"absolute path", "XDG_DOCUMENTS_DIR=\"/srv/shows/docs\"\n", "/home/t", "/srv/shows/docs"},
        {"set to home itself", "XDG_DOCUMENTS_DIR=\"$HOME\"\n", "/home/t", "/home/t"},
        {"escaped quote and backslash", "XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\" \\\\ 1\"\n", "/home/t",
         "/home/t/My \"Docs\" \\ 1"},
        {"non-ASCII, no final newline", "XDG_DOCUMENTS_DIR=\"$HOME/Документы\"", "/home/t",
         "/home/t/Документы"},
        {"blanks around", "  XDG_DOCUMENTS_DIR = \"$HOME/Docs\"  \n", "/home/t", "/home/t/Docs"},
        {"later line wins", "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"$HOME/B\"\n", "/home/t",
         "/home/t/B"},
        {"commented out", "#XDG_DOCUMENTS_DIR=\"$HOME/A\"\n", "/home/t", ""},
        {"other folders only", "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n",
         "/home/t", ""},
        {"relative value ignored", "XDG_DOCUMENTS_DIR=\"Documents\"\n", "/home/t", ""},
        {"$HOMEX is not $HOME", "XDG_DOCUMENTS_DIR=\"$HOMEX/Docs\"\n", "/home/t", ""},
        {"unquoted ignored", "XDG_DOCUMENTS_DIR=$HOME/Docs\n", "/home/t", ""},
        {"unclosed quote ignored", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\n", "/home/t", ""},
        {"a longer key is another key", "XDG_DOCUMENTS_DIR_OLD=\"$HOME/Old\"\n", "/home/t", ""},
        {"a bad line keeps the earlier good one",
         "XDG_DOCUMENTS_DIR=\"$HOME/A\"\nXDG_DOCUMENTS_DIR=\"rel\"\n", "/home/t", "/home/t/A"},
        {"$HOME without a home", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n", "", ""},
        {"CR LF line ends", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\r\n", "/home/t", "/home/t/Docs"},
        {"empty", "", "/home/t", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::detail::DocumentsFromUserDirs(c.text, c.home), c.documents) << c.what;
}

TEST(Platform, ClocksAdvance) {
    const std::int64_t m0 = platform::MonotonicNanoseconds();
    const std::int64_t w0 = platform::WallClockNanoseconds();
    EXPECT_GT(w0, 1'600'000'000LL * 1'000'000'000LL);  // after 2020: nanoseconds since the Unix epoch
    std::int64_t m1 = m0;
    for (int i = 0; i < 1000000 && m1 == m0; ++i) m1 = platform::MonotonicNanoseconds();
    EXPECT_GT(m1, m0);
}

TEST(Platform, FilesAreAppendedButFoldersNeverCreated) {
    char templ[] = "/tmp/zel-platform-test-XXXXXX";
    const std::string dir = ::mkdtemp(templ);
    const std::string log = dir + "/perf.log";
    EXPECT_FALSE(platform::FileExists(log));
    EXPECT_FALSE(platform::FileExists(""));
    EXPECT_TRUE(platform::FileExists(dir + "/"));
    // Binary append: the second write follows the first byte for byte, newlines untranslated.
    EXPECT_TRUE(platform::AppendToFile(log, "one\n"));
    EXPECT_TRUE(platform::AppendToFile(log, std::string("two\r\n\0three\n", 12)));
    EXPECT_TRUE(platform::FileExists(log));
    std::ifstream in(log, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), std::string("one\ntwo\r\n\0three\n", 16));
    // A missing folder: nothing written, nothing created.
    EXPECT_FALSE(platform::AppendToFile(dir + "/ZelFX/perf.log", "x\n"));
    EXPECT_FALSE(platform::FileExists(dir + "/ZelFX"));
    EXPECT_FALSE(platform::AppendToFile("", "x\n"));
    ::unlink(log.c_str());
    ::rmdir(dir.c_str());
}

TEST(Platform, LocalTimeTextHasTheLogFormat) {
    const std::string t = platform::LocalTimeText();
    ASSERT_EQ(t.size(), 19u) << t;
    for (std::size_t i : {4u, 7u}) EXPECT_EQ(t[i], '-') << t;
    EXPECT_EQ(t[10], ' ') << t;
    for (std::size_t i : {13u, 16u}) EXPECT_EQ(t[i], ':') << t;
    EXPECT_EQ(t.substr(0, 2), "20") << t;
}

TEST(Platform, NoCurrentContextWithoutGL) {
    // This binary never makes a context current.
    EXPECT_EQ(platform::CurrentGLContext(), nullptr);
}

}  // namespace
