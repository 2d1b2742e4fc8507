// The platform layer's pure parts: UTF-8 to UTF-16, environment, user folders, clocks.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/Platform.h"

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

TEST(Platform, UserFolderIsDocumentsZelFXAndBuiltOnce) {
    // The list is process-wide and kept once built, so this is the only test that reads it.
    unsetenv("XDG_DOCUMENTS_DIR");
    setenv("HOME", "/home/tester/", 1);
    const auto folders = platform::UserFolders();
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0], "/home/tester/Documents/ZelFX/");
    setenv("XDG_DOCUMENTS_DIR", "/data/docs", 1);
    EXPECT_EQ(platform::UserFolders(), folders);
}

TEST(Platform, ClocksAdvance) {
    const std::int64_t m0 = platform::MonotonicNanoseconds();
    const std::int64_t w0 = platform::WallClockNanoseconds();
    EXPECT_GT(w0, 1'600'000'000LL * 1'000'000'000LL);  // after 2020: nanoseconds since the Unix epoch
    std::int64_t m1 = m0;
    for (int i = 0; i < 1000000 && m1 == m0; ++i) m1 = platform::MonotonicNanoseconds();
    EXPECT_GT(m1, m0);
}

TEST(Platform, NoCurrentContextWithoutGL) {
    // This binary never makes a context current.
    EXPECT_EQ(platform::CurrentGLContext(), nullptr);
}

}  // namespace
