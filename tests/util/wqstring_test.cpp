#include "util/wqnvlist.h"
#include "util/wqstring.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "support/sanitizer.h"

namespace {

const std::string kE3 = "\xE3\x81\x82";          // a 3-byte character
const std::string kF0 = "\xF0\x9F\x98\x80";      // a 4-byte character

TEST(WQString, SetNGrowingAndNull) {
    WQString s;
    EXPECT_STREQ(s.Get(), "");
    EXPECT_TRUE(s.IsEmpty());
    EXPECT_EQ(s.SetN("abc", 2), 0);
    EXPECT_STREQ(s.Get(), "ab");
    EXPECT_EQ(s.SetN(nullptr, 5), 0);
    EXPECT_STREQ(s.Get(), "");
    EXPECT_EQ(s.Set(nullptr), 0);
    EXPECT_STREQ(s.Get(), "");
    s.Set("x");
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
}

TEST(WQString, FixedSize) {
    WQString s(4);
    ASSERT_EQ(s.Set("xy"), 0);
    EXPECT_EQ(s.SetN("abcdef", 6), -30);
    EXPECT_STREQ(s.Get(), "xy");
    EXPECT_EQ(s.SetN("abcdef", 2), 0);
    EXPECT_STREQ(s.Get(), "abc");
    EXPECT_EQ(s.SetN("ab", 9), 0);
    EXPECT_STREQ(s.Get(), "ab");
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
}

struct FitCase {
    std::string src;
    int max;
    const char* suffix;
    std::string want;
};

TEST(WQString, SetFitCases) {
    const FitCase cases[] = {
        {"abcdef", 4, "..", "ab.."},
        {"abcd", 4, "..", "abcd"},
        {"a" + kE3 + "bc", 3, "", "a"},
        {"a" + kE3 + "bc", 4, "", "a" + kE3},
        {"abcdef", 1, "...", "."},  // suffix longer than the limit: never past the limit
        {"", 0, "..", ""},
    };
    for (const auto& c : cases) {
        WQString s;
        EXPECT_EQ(s.SetFit(c.src.c_str(), c.max, c.suffix), 0);
        EXPECT_EQ(std::string(s.Get()), c.want) << c.src << " " << c.max;
        EXPECT_LE(s.Length(), static_cast<size_t>(c.max < 0 ? 1000 : (c.src.size() <= (size_t)c.max ? c.src.size() : c.max)));
    }
}

struct CutCase {
    std::string src;
    int max;
    const char* suffix;
    bool wide;
    std::string want;
};

TEST(WQString, SetCutCases) {
    const CutCase cases[] = {
        {"abcde", 5, "..", false, "abc.."},
        {"abc", 5, "..", false, "abc"},
        {"abcdef", 2, "..", false, ""},
        {kF0 + "x", 2, "", false, kF0},
        {kF0 + "x", 2, "", true, kF0 + "x"},
        {"a" + kF0, 2, "", false, "a"},  // one character left: the wide one is not taken
        {"abc", 1, "..", false, ".."},   // negative limit: the suffix alone
        {"", 1, "..", false, ""},
        {kE3 + kE3 + kE3, 2, "", false, kE3 + kE3},
        {"ab\xE3\x81", 3, "", false, "ab"},  // a sequence running past the end stops the walk
    };
    for (const auto& c : cases) {
        WQString s;
        EXPECT_EQ(s.SetCut(c.src.c_str(), c.max, c.suffix, c.wide), 0);
        EXPECT_EQ(std::string(s.Get()), c.want) << c.src << " " << c.max;
    }
}

TEST(WQString, OwnTextAsArgument) {
    WQString s;
    s.Set("abcdef");
    EXPECT_EQ(s.SetN(s.Get() + 2, 3), 0);
    EXPECT_STREQ(s.Get(), "cde");
    EXPECT_EQ(s.Append(s.Get()), 0);
    EXPECT_STREQ(s.Get(), "cdecde");
    EXPECT_EQ(s.Format("<%s>", s.Get()), 0);
    EXPECT_STREQ(s.Get(), "<cdecde>");
    EXPECT_EQ(s.SetFit(s.Get(), 4, ".."), 0);
    EXPECT_STREQ(s.Get(), "<c..");
    EXPECT_EQ(s.SetCut(s.Get(), 3, "", false), 0);
    EXPECT_STREQ(s.Get(), "<c.");
}

TEST(WQString, AppendAndFormat) {
    WQString s;
    EXPECT_EQ(s.Append(nullptr), 0);
    EXPECT_EQ(s.Append(""), 0);
    EXPECT_TRUE(s.IsEmpty());
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(s.Append("0123456789"), 0);
    EXPECT_EQ(s.Length(), 10000u);
    std::string big(20000, 'x');
    EXPECT_EQ(s.Format("%s", big.c_str()), 0);
    EXPECT_EQ(s.Length(), 2 + 8191u);  // output limited to strlen(format) + 8191
}

// A fixed string whose buffer could not be had answers -2 to every write and
// stays empty. Run in a child whose address space is too small for the buffer.
TEST(WQString, FixedWithoutBufferReportsMemory) {
    if (qvtest::kAddressSanitizer) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
    // In a child of its own, whose address space the limit shrinks. Forked
    // here rather than by a death test: GoogleTest keeps a death test's
    // output in a file under /tmp whatever TMPDIR says.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit lim;
        getrlimit(RLIMIT_AS, &lim);
        lim.rlim_cur = 256u << 20;
        setrlimit(RLIMIT_AS, &lim);
        WQString s(512 << 20);
        bool ok = s.IsEmpty() && s.Set("ab") == -2 && s.Append("x") == -2 && s.Format("%d", 1) == -2 &&
                  std::string(s.Get()).empty();
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(WQNVList, FindAndDuplicates) {
    WQNVList l;
    void* v = nullptr;
    EXPECT_EQ(l.Find(nullptr, &v), 0);
    EXPECT_EQ(l.Find("a", nullptr), -5);
    ASSERT_EQ(l.AddString(nullptr, "nameless"), 0);
    ASSERT_EQ(l.AddString("Key", "1"), 0);
    ASSERT_EQ(l.AddString("Key", "2"), 0);
    EXPECT_EQ(l.Find(nullptr, &v), 1);
    EXPECT_STREQ(static_cast<char*>(v), "nameless");
    EXPECT_EQ(l.Find("Key", &v), 1);
    EXPECT_STREQ(static_cast<char*>(v), "1");
    EXPECT_EQ(l.Find("key", &v), 0);
    EXPECT_EQ(l.FindNoCase("kEY", &v), 1);
    EXPECT_STREQ(static_cast<char*>(v), "1");
    EXPECT_EQ(l.AddString("x", nullptr), -5);
    EXPECT_EQ(l.AddStringTake("x", nullptr), -5);
    EXPECT_EQ(l.InsertAt("x", "y", 2, 5, false), -5);
    EXPECT_EQ(l.InsertAt("x", "y", 2, -1, false), -5);
    EXPECT_EQ(l.Count(), 3);
}

TEST(WQNVList, GrowKeepsOrder) {
    WQNVList l;
    for (int i = 0; i < 129; ++i) ASSERT_EQ(l.AddString(std::to_string(i).c_str(), "v"), 0);
    EXPECT_EQ(l.Capacity(), 256);
    ASSERT_EQ(l.Count(), 129);
    for (int i = 0; i < 129; ++i) EXPECT_STREQ(l.NameAt(i), std::to_string(i).c_str());
}

TEST(WQNVList, DeleteSetAndClone) {
    WQNVList l;
    for (const char* n : {"a", "b", "a", "c"}) l.AddString(n, n);
    EXPECT_EQ(l.SetValueNamed("x", "1", 2), 0);
    EXPECT_EQ(l.SetValueNamed("a", "A", 2), 2);
    EXPECT_STREQ(l.ValueTextAt(2), "A");
    EXPECT_EQ(l.DeleteNamed("a"), 2);
    ASSERT_EQ(l.Count(), 2);
    EXPECT_STREQ(l.NameAt(0), "b");
    EXPECT_STREQ(l.NameAt(1), "c");
    EXPECT_EQ(l.DeleteAt(5), -7);
    EXPECT_EQ(l.SetValueAt("z", 2, 9), -7);

    const char bin[] = {'x', 'y', 0, 'z'};
    l.Add("bin", bin, 4);
    l.Add("raw", "abc", 3);  // no zero byte inside the value
    WQNVList* c = l.Clone();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Count(), 4);
    EXPECT_STREQ(c->FindText("bin"), "xy");
    EXPECT_STREQ(c->FindText("raw"), "abc");
    delete c;
    EXPECT_EQ(l.Release(), 0);
    EXPECT_EQ(l.AddString("a", "b"), -4);
    EXPECT_EQ(l.Release(), -4);
    EXPECT_EQ(l.ReInit(), 0);
    EXPECT_EQ(l.AddString("a", "b"), 0);
    EXPECT_EQ(l.ReInit(), 0);  // re-made while holding an item: it is freed (sanitizer builds see a leak otherwise)
    EXPECT_EQ(l.Count(), 0);
}

}  // namespace
