/*
 * Runs the handle that reads, writes, locks and deletes name/value text files against real files,
 * and then the item list it fills, in memory. The fixture gives each file test its own scratch
 * directory, where a data file "f" goes with a lock file "f.lk". A test sets a path on a list
 * object, passes it to a handle, and compares the returned code, the items, the bytes on disk and
 * whether the handle still holds its lock. Small subclasses of the list override its virtual
 * methods to watch or steer a read or write. The lock tests use several handles in one process and
 * also forked children.
 */
#include "util/wqfileio.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/scratchdir.h"
#include "util/comerrlog.h"
#include "util/comlog.h"
#include "util/wqioobj.h"
#include "util/wqnvlist.h"
#include "util/wqstring.h"

namespace fs = std::filesystem;

namespace {

using Items = std::vector<std::pair<std::string, std::string>>;

// Binary mode keeps CR LF as it stands on disk, so line ends can be compared. A file that cannot
// be opened gives an empty string.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the bytes are in the file before the next call looks at it.
void Spit(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Walks the indexes from 0 until GetItem returns non-zero. A null name or value becomes "", so an
// item without a value looks the same here as one with an empty value; a test that cares must call
// GetItem itself.
Items ItemsOf(WQioObjList& obj) {
    Items out;
    const char* n;
    const char* v;
    for (int i = 0; obj.GetItem(i, &n, &v, nullptr) == 0; ++i) out.emplace_back(n ? n : "", v ? v : "");
    return out;
}

// The fatal check in SetUp keeps a test body from running without a directory; with an empty dir_,
// P("f") would turn into "/f". TearDown removes the whole tree, so tests may leave lock files and
// links behind.
class WQFileIOTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = qvtest::MakeScratchDir("wqfileio_test");
        ASSERT_NE(dir_, "");
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string P(const std::string& rel) const { return dir_ + "/" + rel; }

    // A data file with its lock file beside it, as the suite leaves them.
    void Put(const std::string& rel, const std::string& bytes) {
        // A locked read gives kNotFound when the lock file is absent, so the empty ".lk" is what
        // lets a test begin with a read.
        Spit(P(rel), bytes);
        Spit(P(rel) + ".lk", "");
    }

    std::string dir_;
};

// ---- reading -------------------------------------------------------------

TEST_F(WQFileIOTest, ReadAppliesTheFormatRules) {
    // The first separator splits a line, so "k=a=b" gives k and "a=b". Before it, a '#' at the
    // line start or after a blank or TAB makes the line a comment; after it, TAB and '#' cut the
    // rest of the value unless keepHash is set. A line beginning with a TAB loses that TAB and
    // joins the last value after a LF: "x=a", TAB "b", TAB alone gives "a\nb\n", while a TAB
    // followed by blanks adds nothing.
    struct Case {
        const char* name;
        std::string bytes;
        Items want;
        bool keepHash = false;
    } cases[] = {
        {"hash inside a name", "a#b=c\r\n", {{"a#b", "c"}}},
        {"comment at line start", "#a=b\r\n", {}},
        {"comment after a blank", "x #a=b\r\n", {}},
        {"comment after a TAB", "x\t#a=b\r\n", {}},
        {"hash after the separator is no comment", "x=#a\r\n", {{"x", "#a"}}},
        {"TAB note cut", "x=v\t#n\r\n", {{"x", "v"}}},
        {"TAB note kept with keepHash", "x=v\t#n\r\n", {{"x", "v\t#n"}}, true},
        {"hash without TAB stays", "x=a#b\r\n", {{"x", "a#b"}}},
        {"blank before hash stays", "x=a #b\r\n", {{"x", "a #b"}}},
        {"blanks around separator", "x = y \r\n", {{"x", " y"}}},
        {"leading blanks of a name kept", "  x=1\r\n", {{"  x", "1"}}},
        {"empty name", "=v\r\n", {{"", "v"}}},
        {"empty value", "x=\r\n", {{"x", ""}}},
        {"second separator in value", "k=a=b\r\n", {{"k", "a=b"}}},
        {"continuations", "x=a\r\n\tb\r\n\t\r\n", {{"x", "a\nb\n"}}},
        {"continuation keeps inner TABs", "x=a\r\n\t\tb\r\n", {{"x", "a\n\tb"}}},
        {"TAB and blanks add nothing", "x=a\r\n\t   \r\n", {{"x", "a"}}},
        {"continuation before any item", "\tlead\r\nx=1\r\n", {{"x", "1"}}},
        {"line without separator", "noline\r\nx=1\r\n", {{"x", "1"}}},
        {"duplicates kept in order", "k=1\r\nj=0\r\nk=2\r\n", {{"k", "1"}, {"j", "0"}, {"k", "2"}}},
        {"LF alone", "a=1\nb=2\n", {{"a", "1"}, {"b", "2"}}},
        {"last line without LF", "a=1\r\nb=2", {{"a", "1"}, {"b", "2"}}},
        {"lone CR is no line end", "a=1\rb=2\r\n", {{"a", "1\rb=2"}}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Put("f", c.bytes);
        WQioObjList obj;
        ASSERT_EQ(obj.SetPath("f", dir_.c_str()), 0);
        WQFileIO io;
        // The flags after the object are: read without waiting, keep the lock afterwards, and keep
        // TAB notes. With the second one false, a read that reaches the end must have let go of
        // its lock, which the last check of the loop confirms.
        EXPECT_EQ(io.Read(&obj, false, false, c.keepHash), 0);
        EXPECT_EQ(ItemsOf(obj), c.want);
        EXPECT_FALSE(io.HoldsLock());
    }
}

TEST_F(WQFileIOTest, ReadWithATabSeparator) {
    Put("w", "key\tvalue one\r\nother\tx\t#note\r\n");
    WQioObjList obj;
    obj.SetPath("w", dir_.c_str());
    WQFileIO io;
    // The separator belongs to the handle, not to the list, so it has to be set before the read.
    // Only the first TAB splits: in "other", TAB, "x", TAB, "#note" the second TAB already opens a
    // note and is cut.
    io.SetSeparator('\t');
    ASSERT_EQ(io.Read(&obj), 0);
    EXPECT_EQ(ItemsOf(obj), (Items{{"key", "value one"}, {"other", "x"}}));
}

// The first line has 3000 characters before its CR LF, and the joined value has 2998 + 1 + 5000 =
// 7999. The short item after them shows that the reader finds the next line start again after a
// long line.
TEST_F(WQFileIOTest, LongLinesAreReadWhole) {
    std::string v(2998, 'v');
    std::string cont(5000, 'c');
    Put("long", "k=" + v + "\r\n\t" + cont + "\r\nnext=1\r\n");
    WQioObjList obj;
    obj.SetPath("long", dir_.c_str());
    WQFileIO io;
    ASSERT_EQ(io.Read(&obj), 0);
    EXPECT_EQ(ItemsOf(obj), (Items{{"k", v + "\n" + cont}, {"next", "1"}}));
}

// Each continuation line used to be appended on its own, copying the whole
// value so far: a file of many short continuation lines took time quadratic
// in its size. The lines of one item now reach it in one append.
TEST_F(WQFileIOTest, ContinuationLinesReachTheirItemInOneAppend) {
    class Counting : public WQioObjList {
    public:
        // Counts the call and still passes it on, so the value is really built and the items can
        // be checked together with the count.
        int AppendToLast(const char* text) override {
            ++appends;
            return WQioObjList::AppendToLast(text);
        }
        int appends = 0;
    };
    const int kLines = 20000;
    std::string bytes = "k=v\r\n", want = "v";
    for (int i = 0; i < kLines; ++i) {
        bytes += "\tline\r\n";
        want += "\nline";
        // Puts 20 comment lines inside the run, at i = 0, 1000 and so on. They must neither add
        // text nor split the run into several appends.
        if (i % 1000 == 0) bytes += "# a comment between them\r\n";
    }
    // The first line has no item to join: AppendToLast finds an empty list, and the read goes on
    // and still returns 0. The item "plain" has no continuation lines and so causes no append.
    Put("cont", "\tbefore any item\r\n" + bytes + "plain=0\r\nnext=1\r\n\tlast\r\n");
    Counting obj;
    obj.SetPath("cont", dir_.c_str());
    WQFileIO io;
    ASSERT_EQ(io.Read(&obj), 0);
    EXPECT_EQ(ItemsOf(obj), (Items{{"k", want}, {"plain", "0"}, {"next", "1\nlast"}}));
    EXPECT_EQ(obj.appends, 3);  // the lines before any item, those of k, and the last
}

TEST_F(WQFileIOTest, ContinuationsReachTheirItemWhenALineStopsTheRead) {
    class Stopping : public WQioObjList {
    public:
        // A negative result stops the read, and Read hands the same number back; -42 is just a
        // value that is easy to recognise.
        int LineHook(const char* line, WQString*) override { return strncmp(line, "stop", 4) == 0 ? -42 : 0; }
    };
    Put("s", "a=1\r\n\tmore\r\nstop=2\r\n");
    Stopping obj;
    obj.SetPath("s", dir_.c_str());
    WQFileIO io;
    EXPECT_EQ(io.Read(&obj), -42);
    // Continuation lines are gathered before they are appended, so "more" is still pending when
    // the hook stops the read. It has to be delivered before the early return or it would be lost.
    EXPECT_EQ(ItemsOf(obj), (Items{{"a", "1\nmore"}}));
}

TEST_F(WQFileIOTest, MissingFilesAndLocks) {
    WQioObjList obj;
    obj.SetPath("f", dir_.c_str());
    WQFileIO io;
    // Neither file.
    EXPECT_EQ(io.Read(&obj), WQFileIO::kNotFound);
    // The data file without its lock file reads as missing under lock...
    Spit(P("f"), "a=1\r\n");
    EXPECT_EQ(io.Read(&obj), WQFileIO::kNotFound);
    // Neither failed read has put anything into the object.
    EXPECT_EQ(obj.List(), nullptr);
    // ...and is read without lock.
    io.noLock = 1;
    EXPECT_EQ(io.Read(&obj), 0);
    EXPECT_EQ(ItemsOf(obj), (Items{{"a", "1"}}));
    // The lock file without the data file.
    fs::remove(P("f"));
    Spit(P("f.lk"), "");
    // The first handle still has noLock set, so a locked read needs a new one.
    WQFileIO locked;
    EXPECT_EQ(locked.Read(&obj), WQFileIO::kNotFound);
    // A missing data file does not leave the lock held, unlike the failed open of a directory in
    // the next test.
    EXPECT_FALSE(locked.HoldsLock());
}

TEST_F(WQFileIOTest, ReadOfADirectoryFailsToOpen) {
    fs::create_directory(P("d"));
    // With the lock file present the read gets past locking and fails on the directory itself,
    // hence kOpenFailed and not kNotFound.
    Spit(P("d.lk"), "");
    WQioObjList obj;
    obj.SetPath("d", dir_.c_str());
    WQFileIO io;
    EXPECT_EQ(io.Read(&obj), WQFileIO::kOpenFailed);
    // A read that stops early keeps its lock until the next call.
    EXPECT_TRUE(io.HoldsLock());
}

// ---- writing -------------------------------------------------------------

TEST_F(WQFileIOTest, WriteAndReadBack) {
    // Each LF in a value starts a new line on disk with a TAB in front, and a CR before that LF
    // merges into the CR LF line end. So "a\r\nb\n" takes three lines, the last one a bare TAB,
    // and reads back as "a\nb\n". In "l1\n\tl2" the second line gets two TABs, of which a read
    // strips one.
    struct Case {
        const char* name;
        Items items;
        Items back;  // what a read gives
        std::string disk;
        char sep = '=';
    } cases[] = {
        {"plain", {{"a", "1"}, {"b", "two words"}}, {{"a", "1"}, {"b", "two words"}}, "a=1\r\nb=two words\r\n"},
        {"multi-line value", {{"x", "a\r\nb\n"}}, {{"x", "a\nb\n"}}, "x=a\r\n\tb\r\n\t\r\n"},
        {"value of one LF", {{"x", "\n"}}, {{"x", "\n"}}, "x=\r\n\t\r\n"},
        {"indented second line", {{"x", "l1\n\tl2"}}, {{"x", "l1\n\tl2"}}, "x=l1\r\n\t\tl2\r\n"},
        {"hash and separators in value", {{"x", "a#b=c"}}, {{"x", "a#b=c"}}, "x=a#b=c\r\n"},
        {"duplicates and empties", {{"k", ""}, {"k", "2"}, {"", "e"}}, {{"k", ""}, {"k", "2"}, {"", "e"}},
         "k=\r\nk=2\r\n=e\r\n"},
        {"tab separator", {{"k", "v"}}, {{"k", "v"}}, "k\tv\r\n", '\t'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WQioObjList out;
        out.SetPath("rt", dir_.c_str());
        for (auto& [n, v] : c.items) ASSERT_EQ(out.SetValue(n.c_str(), v.c_str(), nullptr), 0);
        WQFileIO w;
        w.SetSeparator(c.sep);
        ASSERT_EQ(w.Write(&out), 0);
        EXPECT_FALSE(w.HoldsLock());
        EXPECT_EQ(Slurp(P("rt")), c.disk);
        // A finished write leaves no ".bk" file behind, but it does leave the lock file, which the
        // locked read below depends on.
        EXPECT_FALSE(fs::exists(P("rt.bk")));
        EXPECT_TRUE(fs::exists(P("rt.lk")));

        WQioObjList in;
        in.SetPath("rt", dir_.c_str());
        WQFileIO r;
        r.SetSeparator(c.sep);
        ASSERT_EQ(r.Read(&in), 0);
        EXPECT_EQ(ItemsOf(in), c.back);
    }
}

// KeepErrLine is a plain function, so it collects the messages here; the test empties the vector
// before each case to count only that case's lines.
std::vector<std::string> g_errLines;
int KeepErrLine(const char* line) {
    g_errLines.emplace_back(line);
    return 0;
}

// An item is written only when a read gives it back: the same name and
// value (a CR LF in a value is its line end and reads back as the LF), or
// the write fails, says which item in the error log, and leaves the file as
// it was. Each item stands between two others, since a line that reads as a
// continuation changes the item before it.
TEST_F(WQFileIOTest, AnItemIsWrittenOnlyWhenAReadGivesItBack) {
    // The refused cases are texts that a read would change. "k " loses its trailing blank, "x\t#y"
    // is cut to "x", a name "#" makes the line a comment, and a LF in a name leaves a line without
    // a separator. With a TAB separator an empty name would start the line with a TAB, which reads
    // as a continuation.
    struct Case {
        const char* what;
        std::string name, value;
        bool kept;
        char sep = '=';
    } cases[] = {
        {"ordinary", "k", "v", true},
        {"hash inside the name", "a#b", "c", true},
        {"leading blanks of name and value", "  k", " v", true},
        {"empty name", "", "e", true},
        {"CR inside the name", "a\rb", "v", true},
        {"hash in the value without a TAB before it", "k", "x#y\t#z", true},
        {"blank before a hash in the value", "k", "x #y", true},
        {"TAB inside the value", "k", "x\ty", true},
        {"separator in the value", "k", "a=b", true},
        {"lines", "k", "a\r\nb\n\n\tc", true},
        {"TAB and hash on a continuation line", "k", "a\n\t#n", true},
        {"a name that is the separator", "=", "v", false},
        {"the separator inside the name", "a=b", "v", false},
        {"a LF in the name", "a\nb", "v", false},
        {"a name beginning with a TAB", "\tk", "v", false},
        {"a name that is a hash", "#", "v", false},
        {"a hash after a blank in the name", "x #y", "v", false},
        {"a hash after a TAB in the name", "x\t#y", "v", false},
        {"a name ending in a CR", "k\r", "v", false},
        {"a name ending in a blank", "k ", "v", false},
        {"a name ending in a TAB", "k\t", "v", false},
        {"a value ending in a blank", "k", "v ", false},
        {"a value ending in a TAB", "k", "v\t", false},
        {"a value ending in a CR", "k", "v\r", false},
        {"a TAB note in the value", "k", "x\t#y", false},
        {"a first line ending in a blank", "k", "a \nb", false},
        {"a later line ending in a blank", "k", "a\nb ", false},
        {"a later line of blanks", "k", "a\n  ", false},
        {"TAB separator: ordinary", "k", "v", true, '\t'},
        {"TAB separator: an empty name", "", "v", false, '\t'},
        {"TAB separator: a TAB inside the name", "a\tb", "v", false, '\t'},
    };
    const std::string old = "old=1\r\n";
    comSetErrLogSink(KeepErrLine);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_errLines.clear();
        // Puts the old content back for each case, so that a refused write can be compared with
        // it. No lock file is laid down, since Write creates the one it needs.
        Spit(P("f"), old);
        WQioObjList out;
        out.SetPath("f", dir_.c_str());
        // The item under test sits at index 1, which is why the error line is expected to name
        // item[1].
        const Items items = {{"before", "b"}, {c.name, c.value}, {"after", "a"}};
        for (auto& [n, v] : items) ASSERT_EQ(out.SetValue(n.c_str(), v.c_str(), nullptr), 0);
        WQFileIO w;
        w.SetSeparator(c.sep);
        int r = w.Write(&out);
        // Branches on what Write did rather than on the expectation; the check of kept in each
        // branch then catches a wrong refusal as well as a wrong acceptance. After a refusal there
        // is nothing to read back, because the file still holds the old line.
        if (r != 0) {
            EXPECT_FALSE(c.kept);
            EXPECT_EQ(r, WQFileIO::kNotReadBack);
            EXPECT_EQ(Slurp(P("f")), old);
            EXPECT_FALSE(fs::exists(P("f.bk")));
            ASSERT_EQ(g_errLines.size(), 1u);
            EXPECT_NE(g_errLines[0].find("item[1] name[" + c.name + "]"), std::string::npos) << g_errLines[0];
            continue;
        }
        EXPECT_TRUE(c.kept);
        EXPECT_TRUE(g_errLines.empty());
        WQioObjList in;
        in.SetPath("f", dir_.c_str());
        WQFileIO rd;
        rd.SetSeparator(c.sep);
        ASSERT_EQ(rd.Read(&in), 0);
        std::string back = c.value;
        // Removes just the CR of each CR LF pair, giving what a read should return:
        // "a\r\nb\n\n\tc" becomes "a\nb\n\n\tc". A CR elsewhere stays.
        for (size_t at; (at = back.find("\r\n")) != std::string::npos;) back.erase(at, 1);
        EXPECT_EQ(ItemsOf(in), (Items{{"before", "b"}, {c.name, back}, {"after", "a"}}));
    }
    // Unhooks KeepErrLine, so later tests do not add to g_errLines.
    comSetErrLogSink(nullptr);
}

TEST_F(WQFileIOTest, ItemsWithoutValueNameOrWithASection) {
    class Sectioned : public WQioObjList {
    public:
        // Item 1 has no name and is skipped without ending the walk, which stops at kNoSuchItem.
        // Item 2 has no value and is written as "b=". A non-empty section goes in brackets before
        // the name on the same line. All three pointers are written through unchecked, so ItemsOf,
        // which passes a null section, cannot be used with this class.
        int GetItem(int index, const char** name, const char** value, const char** section) override {
            static const char* const kNames[] = {"a", nullptr, "b"};
            if (index >= 3) return kNoSuchItem;
            *name = kNames[index];
            *value = index == 2 ? nullptr : "v";
            *section = index == 0 ? "sec" : "";
            return 0;
        }
    };
    Sectioned obj;
    obj.SetPath("s", dir_.c_str());
    WQFileIO io;
    ASSERT_EQ(io.Write(&obj), 0);
    EXPECT_EQ(Slurp(P("s")), "[sec]a=v\r\nb=\r\n");
}

TEST_F(WQFileIOTest, RewriteReplacesTheWholeFile) {
    WQioObjList big;
    big.SetPath("f", dir_.c_str());
    // Fifty items make the first file much longer than the second, so any bytes left over from it
    // would show up after "only=1".
    for (int i = 0; i < 50; ++i) big.SetValue(("k" + std::to_string(i)).c_str(), "some value", nullptr);
    WQFileIO io;
    ASSERT_EQ(io.Write(&big), 0);
    WQioObjList small;
    small.SetPath("f", dir_.c_str());
    small.SetValue("only", "1", nullptr);
    ASSERT_EQ(io.Write(&small), 0);
    EXPECT_EQ(Slurp(P("f")), "only=1\r\n");
    EXPECT_FALSE(fs::exists(P("f.bk")));
}

TEST_F(WQFileIOTest, WriteRefusals) {
    // One handle serves all the refusals, so a refused call must not spoil the calls that follow
    // it.
    WQFileIO io;
    EXPECT_EQ(io.Write(nullptr), WQFileIO::kNullObject);
    EXPECT_EQ(io.Read(nullptr), WQFileIO::kNullObject);

    WQioObjList noPath;
    EXPECT_EQ(io.Write(&noPath), WQFileIO::kBadPath);
    EXPECT_EQ(io.Read(&noPath), WQFileIO::kBadPath);

    fs::create_directory(P("adir"));
    WQioObjList dirObj;
    dirObj.SetPath("adir", dir_.c_str());
    // Write rejects a directory as a bad path, whereas Read of one gets as far as kOpenFailed.
    EXPECT_EQ(io.Write(&dirObj), WQFileIO::kBadPath);

    // path + ".lk" would reach 1024 bytes.
    WQioObjList longObj;
    // Directory, slash and name come to 1021 characters, which SetPath accepts; the three of ".lk"
    // bring that to 1024. With a directory of 30 characters the name has 990. No such file is
    // created here, so the length of a single name does not matter.
    std::string name(1021 - dir_.size() - 1, 'n');
    ASSERT_EQ(longObj.SetPath(name.c_str(), dir_.c_str()), 0);
    EXPECT_EQ(io.Write(&longObj), WQFileIO::kBadPath);
    EXPECT_EQ(io.Read(&longObj), WQFileIO::kBadPath);
    EXPECT_EQ(io.Lock(&longObj), WQFileIO::kBadPath);

    WQioObjList exists;
    exists.SetPath("e", dir_.c_str());
    exists.SetValue("a", "1", nullptr);
    ASSERT_EQ(io.Write(&exists), 0);
    // The third argument asks for a new file only. The second asks to keep the lock, yet a refused
    // write ends without one.
    EXPECT_EQ(io.Write(&exists, true, true), WQFileIO::kExists);
    EXPECT_FALSE(io.HoldsLock());
}

TEST_F(WQFileIOTest, BackupFileLinkIsNotFollowed) {
    Spit(P("victim"), "untouched");
    Put("f", "old=1\r\n");
    // The link stands where Write creates its backup. Following it would overwrite the victim, so
    // Write has to stop there, before it has changed the data file.
    fs::create_symlink(P("victim"), P("f.bk"));
    WQioObjList obj;
    obj.SetPath("f", dir_.c_str());
    obj.SetValue("new", "2", nullptr);
    WQFileIO io;
    EXPECT_EQ(io.Write(&obj), WQFileIO::kOpenFailed);
    EXPECT_EQ(Slurp(P("victim")), "untouched");
    EXPECT_EQ(Slurp(P("f")), "old=1\r\n");
}

TEST_F(WQFileIOTest, WriteCreatesTheLockDirectories) {
    // The lock file's directories are made; the data file's directory is the
    // same one, so the write succeeds in a fresh tree.
    WQioObjList obj;
    obj.SetPath("f", P("x/y").c_str());
    obj.SetValue("a", "1", nullptr);
    WQFileIO io;
    ASSERT_EQ(io.Write(&obj), 0);
    EXPECT_EQ(Slurp(P("x/y/f")), "a=1\r\n");
}

TEST_F(WQFileIOTest, LockUnderAFileIsAPlainFailure) {
    Spit(P("plain"), "");
    WQioObjList obj;
    obj.SetPath("f", P("plain").c_str());
    WQFileIO io;
    // No directory can be made below a plain file. That is a failure rather than a busy lock, so
    // the code must differ from kBusy. Read does not report it that way: it finds no lock file
    // there and gives kNotFound.
    EXPECT_EQ(io.Write(&obj), WQFileIO::kWriteLockFailed);
    EXPECT_EQ(io.Lock(&obj), WQFileIO::kWriteLockFailed);
    EXPECT_EQ(io.Read(&obj), WQFileIO::kNotFound);
}

// ---- locks between handles and processes ---------------------------------

TEST_F(WQFileIOTest, HeldLockMakesOthersBusy) {
    Put("f", "a=1\r\n");
    WQioObjList obj;
    obj.SetPath("f", dir_.c_str());
    WQFileIO holder;
    ASSERT_EQ(holder.Lock(&obj), 0);
    ASSERT_TRUE(holder.HoldsLock());

    // This handle lives in the same process as the holder, so the lock must keep handles apart and
    // not just processes. Two tries without a pause keep the test quick.
    WQFileIO other;
    other.retry = 2;
    other.sleepSec = 0;
    EXPECT_EQ(other.Write(&obj), WQFileIO::kBusy);
    EXPECT_EQ(other.Lock(&obj), WQFileIO::kBusy);
    EXPECT_EQ(other.Read(&obj), WQFileIO::kBusy);
    EXPECT_EQ(other.Delete(&obj), WQFileIO::kBusy);
    // A busy read leaves the object without a list; nothing was stored before the lock was
    // refused.
    EXPECT_EQ(obj.List(), nullptr);

    // A reader that may not wait reads anyway and says so.
    WQFileIO impatient;
    EXPECT_EQ(impatient.Read(&obj, true), WQFileIO::kReadWhileBusy);
    EXPECT_EQ(impatient.readResult, WQFileIO::kReadWhileBusy);
    // After a read that may not wait, the handle stands at retry 1 and sleepSec 0. Code that
    // reuses it for a waiting call has to set both again.
    EXPECT_EQ(impatient.retry, 1);
    EXPECT_EQ(impatient.sleepSec, 0);
    EXPECT_EQ(ItemsOf(obj), (Items{{"a", "1"}}));

    // The holder writes under its kept lock; the others still wait.
    WQioObjList next;
    next.SetPath("f", dir_.c_str());
    next.SetValue("b", "2", nullptr);
    // The handle that already holds the lock must not be blocked by itself, and the true argument
    // keeps the lock after the write.
    ASSERT_EQ(holder.Write(&next, true), 0);
    EXPECT_TRUE(holder.HoldsLock());
    EXPECT_EQ(other.Read(&obj), WQFileIO::kBusy);

    holder.ReleaseLock();
    // A fresh object, because obj already holds a=1 from the impatient read.
    WQioObjList again;
    again.SetPath("f", dir_.c_str());
    EXPECT_EQ(other.Read(&again), 0);
    EXPECT_EQ(ItemsOf(again), (Items{{"b", "2"}}));
}

TEST_F(WQFileIOTest, ReadersShareButKeepWritersOut) {
    Put("f", "a=1\r\n");
    WQioObjList obj;
    obj.SetPath("f", dir_.c_str());
    WQFileIO r1, r2, w;
    w.retry = 1;
    // The third argument keeps the shared lock after the read, so both readers still hold theirs
    // when the writer tries.
    ASSERT_EQ(r1.Read(&obj, false, true), 0);
    ASSERT_EQ(r2.Read(&obj, false, true), 0);
    EXPECT_EQ(w.Write(&obj), WQFileIO::kBusy);
    w.lockMode = 1;  // the sharing writer is kept out by readers as well
    EXPECT_EQ(w.Write(&obj), WQFileIO::kBusy);
}

TEST_F(WQFileIOTest, LockOfAnotherProcessIsBusyAndDiesWithIt) {
    Put("f", "a=1\r\n");
    WQioObjList obj;
    obj.SetPath("f", dir_.c_str());
    // The pipe makes the parent wait until the child has its lock; without it the parent's write
    // could come first and succeed.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(ready[0]);
        WQFileIO holder;
        char ok = holder.Lock(&obj) == 0 ? 'y' : 'n';
        if (write(ready[1], &ok, 1) != 1) _exit(1);
        // The child keeps its lock until it is killed and never returns into the test runner,
        // which would otherwise run the rest of the tests twice.
        for (;;) pause();
    }
    // With the parent's copy of the write end closed, a child that dies before reporting makes the
    // read below return 0 instead of hanging.
    close(ready[1]);
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    close(ready[0]);
    ASSERT_EQ(ok, 'y');

    WQFileIO io;
    io.retry = 1;
    io.sleepSec = 0;
    WQioObjList obj2;
    obj2.SetPath("f", dir_.c_str());
    obj2.SetValue("b", "2", nullptr);
    EXPECT_EQ(io.Write(&obj2), WQFileIO::kBusy);
    EXPECT_EQ(io.Read(&obj), WQFileIO::kBusy);

    ASSERT_EQ(kill(child, SIGKILL), 0);
    int status = 0;
    // SIGKILL lets no destructor run in the child, so the system has to drop the lock. Waiting
    // here makes sure the process is gone before the next write; otherwise that write could still
    // find the file busy.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The killed holder's ".lk" stays on disk but holds nobody off.
    EXPECT_TRUE(fs::exists(P("f.lk")));
    EXPECT_EQ(io.Write(&obj2), 0);
    EXPECT_EQ(Slurp(P("f")), "b=2\r\n");
}

TEST_F(WQFileIOTest, LockWithoutPermissionIsAPlainFailure) {
    Put("f", "a=1\r\n");
    chmod(P("f.lk").c_str(), 0);
    // Opens the directory to any user, so that the closed lock file alone can cause the failure.
    chmod(dir_.c_str(), 0777);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Root is not held back by mode bits, so the child gives up root first, the group before
        // the user because it could not change the group afterwards. Doing this in a child leaves
        // the parent able to clean up. Exit code 2 means the switch failed, 1 a wrong result.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(2);
        WQioObjList obj;
        obj.SetPath("f", dir_.c_str());
        WQFileIO io;
        int w = io.Write(&obj);
        int r = io.Read(&obj);
        _exit(w == WQFileIO::kWriteLockFailed && r == WQFileIO::kReadLockFailed ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(WQFileIOTest, DeleteRemovesTheFileAndOnRequestTheLockFile) {
    Put("f", "a=1\r\n");
    WQioObjList obj;
    obj.SetPath("f", dir_.c_str());
    WQFileIO io;
    // The second argument keeps the lock after the delete, and the third, used further down,
    // removes the lock file as well. The next Delete leaves the second one false and so gives the
    // kept lock up.
    EXPECT_EQ(io.Delete(&obj, true), 0);
    EXPECT_TRUE(io.HoldsLock());
    EXPECT_FALSE(fs::exists(P("f")));
    EXPECT_TRUE(fs::exists(P("f.lk")));
    EXPECT_EQ(io.Delete(&obj), 0);  // a missing file is no failure
    EXPECT_FALSE(io.HoldsLock());
    EXPECT_TRUE(fs::exists(P("f.lk")));
    EXPECT_EQ(io.Delete(&obj, false, true), 0);
    EXPECT_FALSE(fs::exists(P("f.lk")));
    EXPECT_EQ(io.Delete(nullptr), WQFileIO::kNullObject);

    // Under a kept lock no lock path is needed: a path whose ".lk" would
    // not fit is still removed; without the lock it is refused.
    std::string deep = dir_;
    while (deep.size() < 800) deep += "/" + std::string(100, 'd');
    fs::create_directories(deep);
    // For a scratch path shorter than 800 characters, deep ends at 800 to 900, since each pass
    // adds 101. That leaves 220 to 120 for the name, short enough for one file name, as this file
    // is really created.
    std::string name(1021 - deep.size() - 1, 'n');
    WQioObjList longObj;
    ASSERT_EQ(longObj.SetPath(name.c_str(), deep.c_str()), 0);
    Spit(deep + "/" + name, "a=1\r\n");
    WQFileIO fresh;
    EXPECT_EQ(fresh.Delete(&longObj), WQFileIO::kBadPath);
    EXPECT_TRUE(fs::exists(deep + "/" + name));
    // The lock taken is on "f", whose lock file was just removed and is made anew, not on the long
    // path. Delete accepts the held lock even though it belongs to another file.
    ASSERT_EQ(fresh.Lock(&obj), 0);
    EXPECT_EQ(fresh.Delete(&longObj, true), 0);
    EXPECT_TRUE(fresh.HoldsLock());
    EXPECT_FALSE(fs::exists(deep + "/" + name));
}

TEST_F(WQFileIOTest, LineHookSkipsLinesAndSetsTheSection) {
    class Hooked : public WQioObjList {
    public:
        // Returning 1 drops this line alone, and a negative number ends the read with that number.
        // The section set at "[x]b=3" stays in force for "c=4", and setting it does not strip
        // "[x]" from the name.
        int LineHook(const char* line, WQString* section) override {
            if (strncmp(line, "skip", 4) == 0) return 1;
            if (strncmp(line, "stop", 4) == 0) return -42;
            if (line[0] == '[') section->Set("S");
            return 0;
        }
        int SetValue(const char* name, const char* value, const char* section) override {
            // Writes a null section as "(null)" to tell it from the empty one that the first item
            // is expected to get.
            sections.push_back(section ? section : "(null)");
            return WQioObjList::SetValue(name, value, section);
        }
        std::vector<std::string> sections;
    };
    Put("h", "a=1\r\nskip=2\r\n[x]b=3\r\nc=4\r\nstop=5\r\nd=6\r\n");
    Hooked obj;
    obj.SetPath("h", dir_.c_str());
    WQFileIO io;
    EXPECT_EQ(io.Read(&obj), -42);
    EXPECT_EQ(ItemsOf(obj), (Items{{"a", "1"}, {"[x]b", "3"}, {"c", "4"}}));
    EXPECT_EQ(obj.sections, (std::vector<std::string>{"", "S", "S"}));
    EXPECT_TRUE(io.HoldsLock());
}

TEST_F(WQFileIOTest, TrimRight) {
    WQFileIO io;
    char a[] = "x \t\r\n";
    io.TrimRight(a);
    EXPECT_STREQ(a, "x");
    char b[] = " \t";
    io.TrimRight(b);
    EXPECT_STREQ(b, "");
    io.TrimRight(nullptr);
}

// ---- the file object -----------------------------------------------------

TEST(WQioObjListTest, SetPath) {
    // A slash is added only when the directory is not empty and does not already end in one. A
    // null name is refused and leaves the object without a path, so GetPath reports kNoPath and
    // out stays "".
    struct Case {
        const char* name;
        const char* dir;
        int want;
        const char* path;
    } cases[] = {
        {"f", "d/", 0, "d/f"}, {"f", "d", 0, "d/f"}, {"f", "", 0, "f"},
        {"f", nullptr, 0, "f"}, {nullptr, "d", -1, ""},
    };
    for (const Case& c : cases) {
        WQioObjList obj;
        EXPECT_EQ(obj.SetPath(c.name, c.dir), c.want);
        char out[WQioObjList::kPathSize] = "";
        EXPECT_EQ(obj.GetPath(out, sizeof out), c.want == 0 ? 0 : WQioObjList::kNoPath);
        EXPECT_STREQ(out, c.path);
    }
    WQioObjList obj;
    std::string dir(600, 'd'), name(423, 'n');
    EXPECT_EQ(obj.SetPath(name.c_str(), dir.c_str()), -1);  // 423 + 1 + 600 reaches 1024
    // 422 + 1 + 600 = 1023 characters, the longest path that still fits 1024 bytes with its
    // terminating null. The two calls below check the same limit without a directory, where no
    // slash is counted.
    EXPECT_EQ(obj.SetPath(name.substr(1).c_str(), dir.c_str()), 0);
    EXPECT_EQ(obj.SetPath(std::string(1024, 'n').c_str(), nullptr), -1);
    EXPECT_EQ(obj.SetPath(std::string(1023, 'n').c_str(), nullptr), 0);
}

TEST(WQioObjListTest, ItemsAndAppends) {
    WQioObjList obj;
    const char* n = nullptr;
    const char* v = nullptr;
    EXPECT_EQ(obj.GetItem(0, &n, &v, nullptr), WQioObjList::kNoSuchItem);
    EXPECT_EQ(obj.AppendToLast("x"), WQioObjList::kNoItem);
    EXPECT_EQ(obj.SetValue(nullptr, "v", nullptr), -1);

    ASSERT_EQ(obj.SetValue("a", "1", nullptr), 0);
    ASSERT_EQ(obj.SetValue("none", nullptr, nullptr), 0);
    ASSERT_EQ(obj.SetValue("a", "2", nullptr), 0);
    EXPECT_EQ(obj.List()->Capacity(), 128);
    // Goes to the item added last, the second "a", so "2" becomes "2+x"; names play no part. The
    // call by index then turns the first "a" into "1y".
    EXPECT_EQ(obj.AppendToLast("+x"), 0);
    EXPECT_EQ(obj.AppendToValueAt(0, "y"), 0);
    // An item stored with a null value exists but cannot be extended. That gives kNoMemory, while
    // an index past the end gives kNoItem.
    EXPECT_EQ(obj.AppendToValueAt(1, "z"), WQioObjList::kNoMemory);  // no value to extend
    EXPECT_EQ(obj.AppendToValueAt(3, "z"), WQioObjList::kNoItem);
    EXPECT_EQ(obj.GetItem(3, &n, &v, nullptr), WQioObjList::kNoSuchItem);
    ASSERT_EQ(obj.GetItem(1, &n, &v, nullptr), 0);
    EXPECT_STREQ(n, "none");
    EXPECT_EQ(v, nullptr);
    EXPECT_EQ(ItemsOf(obj), (Items{{"a", "1y"}, {"none", ""}, {"a", "2+x"}}));
}

TEST(WQioObjListTest, FindAll) {
    WQioObjList obj;
    const char** arr = nullptr;
    // An empty list is no error and gives 0, unlike a null name or a null result pointer, which
    // give -1.
    EXPECT_EQ(obj.FindAll("a", &arr), 0);
    EXPECT_EQ(obj.FindAll(nullptr, &arr), -1);
    EXPECT_EQ(obj.FindAll("a", nullptr), -1);
    obj.SetValue("a", "1", nullptr);
    obj.SetValue("b", "x", nullptr);
    obj.SetValue("a", nullptr, nullptr);
    obj.SetValue("a", "3", nullptr);
    obj.SetValue("", "e", nullptr);
    EXPECT_EQ(obj.FindAll("zz", &arr), 0);
    // Without a match the array pointer is null, so there is nothing to free.
    EXPECT_EQ(arr, nullptr);
    // The count leaves out the closing null, and the values keep the order of the items. The
    // caller frees the array itself, not the strings in it.
    ASSERT_EQ(obj.FindAll("a", &arr), 3);
    EXPECT_STREQ(arr[0], "1");
    EXPECT_STREQ(arr[1], "");  // an item without a value does not end the array
    EXPECT_STREQ(arr[2], "3");
    EXPECT_EQ(arr[3], nullptr);
    free(arr);
    // The empty name is searched for like any other; only a null name is refused.
    ASSERT_EQ(obj.FindAll("", &arr), 1);
    EXPECT_STREQ(arr[0], "e");
    free(arr);
}

}  // namespace
