/*
 * Checks the template engine through its public methods: filling placeholders, cutting out
 * sections, escaping values, rewriting form tags, and writing to a held buffer or to standard
 * output. The typical case builds a fresh Engine, which sets the markers, calls Init and then adds
 * values; Run hands over a text and performs one output, and Result reads what is held. That order
 * counts, because a value added before Init is refused and Init resets the line range, file name
 * and default select. Held output accumulates from run to run, so table rows get an engine of
 * their own. Failure codes are compared as exact numbers and are part of the contract.
 */
#include "util/wqtemplatetooutput.h"
#include "util/comconsole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "support/runprog.h"
#include "support/scratchdir.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// An engine as the application object drives it: "{{" "}}" markers, the
// given text, buffer mode (which keeps the case of tags).
struct Engine {
    // Open to the tests, which set labels, sections or line ranges on it between construction and
    // Run.
    WQTemplateToOutput t;
    // The checks here are EXPECT and not ASSERT because GoogleTest's fatal assertions return from
    // the function, which a constructor does not allow. A failure is therefore reported while the
    // test goes on.
    explicit Engine(const Pairs& values = {}) {
        EXPECT_EQ(t.SetMarkers("{{", "}}"), 0);
        EXPECT_EQ(t.Init(0), 0);
        // Level 0 stores the value unescaped. Pairs are added in the order given and a repeated
        // name makes a second entry, which the duplicate-name case relies on.
        for (const auto& [n, v] : values) EXPECT_EQ(t.AddValue(n.c_str(), v.c_str(), 0), 0);
    }
    // Runs one output of text; the code, and the whole result held so far.
    int Run(const std::string& text) {
        // The text is copied into a member so that the pointer passed on stays good after Run
        // returns. Assigning here can invalidate the pointer from the previous run, so the new one
        // has to be handed over before the next output.
        held = text;  // the engine borrows the text
        // True selects buffer mode, where Result holds the output and tags keep their case. False
        // sends the output to standard output with tags in upper case.
        t.SetTemplateText(held.c_str(), true);
        return t.Run();
    }
    // Built from pointer and length, so bytes behind a zero byte would show up in a comparison
    // too.
    std::string Result() const { return std::string(t.Result(), t.ResultLength()); }
    std::string held;
};

// One row of a text-in, text-out table, shared by the placeholder and upper-casing tests. The what
// text is printed on failure to tell the rows apart.
struct TextCase {
    const char* what;
    std::string in;
    std::string want;
};

TEST(WQTemplateToOutput, Placeholders) {
    // A placeholder that cannot be filled is copied with its markers, and the closing marker has
    // to be on the same line. In "x {{name}} {{name\n{{name}}\n" the first is filled, the second
    // meets the line break and stays as "{{name", and the third is filled again on the next line.
    const TextCase cases[] = {
        {"value in the list", "Hello {{name}}!", "Hello Kim!"},
        {"two in a row", "{{name}}{{limit}}", "Kim30"},
        {"name not in the list stays with its markers", "a {{missing}} b", "a {{missing}} b"},
        {"empty name stays", "a {{}} b", "a {{}} b"},
        {"closing marker on the next line", "a {{name\n}} b\n", "a {{name\n}} b\n"},
        {"search goes on after the unclosed line", "x {{name}} {{name\n{{name}}\n",
         "x Kim {{name\nKim\n"},
        {"unclosed on the last line", "end {{name", "end {{name"},
        {"a closing marker alone is text", "}} {{limit}}", "}} 30"},
        {"value kept as added (level 0)", "{{html}}", "<b>&</b>"},
        {"first of duplicate names", "{{dup}}", "first"},
        {"empty value", "[{{empty}}]", "[]"},
        {"utf-8 around", "\xE3\x81\x82{{name}}\xE3\x81\x82", "\xE3\x81\x82Kim\xE3\x81\x82"},
        {"names are exact", "{{Name}}", "{{Name}}"},
    };
    for (const auto& c : cases) {
        // The name dup is added twice on purpose: the lookup has to give "first", the entry added
        // earlier.
        Engine e(Pairs{{"name", "Kim"},
                  {"limit", "30"},
                  {"html", "<b>&</b>"},
                  {"dup", "first"},
                  {"dup", "second"},
                  {"empty", ""}});
        EXPECT_EQ(e.Run(c.in), 0) << c.what;
        EXPECT_EQ(e.Result(), c.want) << c.what;
    }
}

// The longest placeholder name that is looked up has 1023 bytes. The list itself accepts a name of
// 1024, as the first assertion shows, so the limit belongs to reading the placeholder.
TEST(WQTemplateToOutput, OverLongPlaceholderNameStaysInText) {
    Engine e;
    std::string name(1024, 'n');
    ASSERT_EQ(e.t.AddValue(name.c_str(), "v", 0), 0);
    std::string text = "{{" + name + "}}";
    EXPECT_EQ(e.Run(text), 0);
    EXPECT_EQ(e.Result(), text);

    // One byte shorter and the same set-up is filled, which pins the limit from both sides.
    Engine ok;
    std::string name1023(1023, 'n');
    ASSERT_EQ(ok.t.AddValue(name1023.c_str(), "v", 0), 0);
    EXPECT_EQ(ok.Run("{{" + name1023 + "}}"), 0);
    EXPECT_EQ(ok.Result(), "v");
}

// Three values of 20000 bytes and four single characters give 60004 bytes, so the buffer must grow
// during one output without losing what was written before.
TEST(WQTemplateToOutput, ValuesLargerThanTheFirstBuffer) {
    const std::string big(20000, 'v');
    Engine e(Pairs{{"big", big}});
    EXPECT_EQ(e.Run("<{{big}}|{{big}}|{{big}}>"), 0);
    EXPECT_EQ(e.Result(), "<" + big + "|" + big + "|" + big + ">");
}

// A name that begins with LL is looked up without those two letters in the label list, apart from
// the value list. If there is no list or no such label, the rest of the name is printed, so
// "{{LLother}}" gives "other" and "{{LL}}" gives nothing.
TEST(WQTemplateToOutput, LabelPlaceholders) {
    WQNVList labels;
    ASSERT_EQ(labels.AddString("title", "<b>Q&A</b>"), 0);
    ASSERT_EQ(labels.AddString("plain", "Name"), 0);
    struct Case {
        const char* what;
        bool withLabels;
        bool escape;
        std::string in, want;
    } cases[] = {
        {"no label list: the name without LL", false, true, "{{LLtitle}}", "title"},
        {"escaped, & kept", true, true, "{{LLtitle}}", "&lt;b&gt;Q&A&lt;/b&gt;"},
        {"not escaped", true, false, "{{LLtitle}}", "<b>Q&A</b>"},
        {"label not in the list", true, true, "{{LLother}}", "other"},
        {"plain label", true, true, "[{{LLplain}}]", "[Name]"},
        {"LL alone", false, true, "[{{LL}}]", "[]"},
    };
    for (const auto& c : cases) {
        Engine e;
        // The engine gets a pointer to a list owned by the test. The list is declared outside the
        // loop and so outlives the engines that use it.
        if (c.withLabels) e.t.SetLabelList(&labels);
        // Escaping of labels turns < and > into entities but leaves & alone, so a label may itself
        // contain entities.
        e.t.SetEscapeLL(c.escape);
        EXPECT_EQ(e.Run(c.in), 0) << c.what;
        EXPECT_EQ(e.Result(), c.want) << c.what;
    }
}

TEST(WQTemplateToOutput, LongLabelIsCutWithoutSplittingACharacter) {
    WQNVList labels;
    // 1022 letters are followed by a 3-byte character that would end at byte 1025. The expected
    // result stops after the letters: the character is dropped whole, and so is the "zz" behind
    // it.
    std::string value = std::string(1022, 'a') + "\xE3\x81\x82" + "zz";
    ASSERT_EQ(labels.AddString("long", value.c_str()), 0);
    Engine e;
    e.t.SetLabelList(&labels);
    EXPECT_EQ(e.Run("{{LLlong}}"), 0);
    EXPECT_EQ(e.Result(), std::string(1022, 'a'));
}

// Level 0 keeps the text, level 1 replaces the HTML special characters, and level 2 also handles
// line breaks and blanks. In "x\r\ny  z" the CR goes, the LF becomes "</br>" plus LF, and the
// first of the two blanks becomes "&nbsp;". A null value is stored as an empty text.
TEST(WQTemplateToOutput, AddValueEscaping) {
    struct Case {
        const char* value;
        int level;
        std::string want;
    } cases[] = {
        {"a&b <c> \"d\"", 1, "a&amp;b &lt;c&gt; &quot;d&quot;"},
        {"a&b <c>", 0, "a&b <c>"},
        {"x\r\ny  z", 2, "x</br>\ny&nbsp; z"},
        {nullptr, 1, ""},
    };
    for (const auto& c : cases) {
        Engine e;
        ASSERT_EQ(e.t.AddValue("v", c.value, c.level), 0);
        // Reading the list directly shows that the escaping happens when the value is added, not
        // when it is printed.
        EXPECT_STREQ(e.t.Values()->FindText("v"), c.want.c_str()) << c.level;
    }
    Engine e;
    // A value needs a name, so an empty one and a null one are refused alike.
    EXPECT_EQ(e.t.AddValue("", "x", 0), -50);
    EXPECT_EQ(e.t.AddValue(nullptr, "x", 0), -50);
    // Without Init even a good name and value are refused with the same code.
    WQTemplateToOutput noInit;
    EXPECT_EQ(noInit.AddValue("a", "x", 0), -50);
}

// The line feed itself stays behind "</br>", and a CR before it is dropped. A blank after a line
// feed or tab becomes "&nbsp;", as does the first of two blanks, while a single blank inside or at
// the start of the text stays. The amp flag decides whether & is replaced.
TEST(WQTemplateToOutput, HtmlEscapeLevels) {
    struct Case {
        std::string in;
        int level;
        bool amp;
        std::string want;
    } cases[] = {
        {"<a href=\"x\">&</a>", 1, true, "&lt;a href=&quot;x&quot;&gt;&amp;&lt;/a&gt;"},
        {"a & b", 1, false, "a & b"},
        {"a\nb", 1, true, "a\nb"},
        {"a\r\nb", 2, true, "a</br>\nb"},
        {"a b", 2, true, "a b"},
        {"a  b", 2, true, "a&nbsp; b"},
        {"a\n b", 2, true, "a</br>\n&nbsp;b"},
        {"a\t b", 2, true, "a\t&nbsp;b"},
        {" a", 2, true, " a"},
        {"\xE3\x81\x82<", 3, true, "\xE3\x81\x82&lt;"},
    };
    // HtmlEscape does not depend on Init, so one bare engine serves the whole table.
    WQTemplateToOutput t;
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(t.HtmlEscape(c.in.c_str(), nullptr, &out, c.level, c.amp), 0) << c.in;
        EXPECT_EQ(out, c.want) << c.in;
    }
    std::string out;
    // Level 0 is a valid level for AddValue but is refused here, as are a missing text and a
    // missing output string.
    EXPECT_EQ(t.HtmlEscape("x", nullptr, &out, 0, true), -50);
    EXPECT_EQ(t.HtmlEscape(nullptr, nullptr, &out, 1, true), -50);
    EXPECT_EQ(t.HtmlEscape("x", nullptr, nullptr, 1, true), -50);
}

// User text that reaches an attribute or the page through an escaped value:
// whatever its bytes, none of < > " ' is left raw, and a whole character
// beside them stays as it is. A byte that leads a multi-byte character but
// is not followed by its continuation bytes once took the next bytes with it
// unescaped.
TEST(WQTemplateToOutput, EscapedValuesHoldNoRawSpecials) {
    const struct {
        const char* what;
        std::string in;
        std::string want;
    } cases[] = {
        {"two-byte lead before a quote", "\xC2\" autofocus onfocus=alert(1) x=\"",
         "\xC2&quot; autofocus onfocus=alert(1) x=&quot;"},
        {"three-byte lead before a tag", "\xE3<b>", "\xE3&lt;b&gt;"},
        {"three-byte lead, one continuation, then a tag", "\xE3\x81<b>", "\xE3\x81&lt;b&gt;"},
        {"four-byte lead, two continuations, then a quote", "\xF0\x9F\x98\"", "\xF0\x9F\x98&quot;"},
        {"five-byte lead", "\xF8<img", "\xF8&lt;img"},
        {"six-byte lead", "\xFC'\"<>", "\xFC&#39;&quot;&lt;&gt;"},
        {"lead after lead", "\xC2\xE3<", "\xC2\xE3&lt;"},
        {"single quote", "it's 'x'", "it&#39;s &#39;x&#39;"},
        {"whole characters beside specials", "\xE3\x81\x82<\xC3\xA9'\xF0\x9F\x98\x80\">",
         "\xE3\x81\x82&lt;\xC3\xA9&#39;\xF0\x9F\x98\x80&quot;&gt;"},
    };
    // The same expected text serves both levels because no row has a line break, a tab or two
    // blanks in a row, which is where level 2 would differ from level 1.
    for (int level : {1, 2}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at level " + std::to_string(level));
            Engine e;
            ASSERT_EQ(e.t.AddValue("v", c.in.c_str(), level), 0);
            // The value stands once in single and once in double quotes, so either kind of quote
            // left raw would end an attribute early. The tag has no name attribute, so the form
            // filling has nothing to look up.
            ASSERT_EQ(e.Run("<input title='{{v}}' alt=\"{{v}}\">"), 0);
            const std::string became = e.t.Values()->FindText("v");
            EXPECT_EQ(became, c.want);
            // Checks the rule itself besides the expected text, so a slip in a table row cannot
            // let a raw special character pass.
            EXPECT_EQ(became.find_first_of("<>\"'"), std::string::npos) << became;
            EXPECT_EQ(e.Result(), "<input title='" + c.want + "' alt=\"" + c.want + "\">");
        }
    }
}

TEST(WQTemplateToOutput, HtmlEscapeStopsAtTheTextsEnd) {
    WQTemplateToOutput t;
    // One string is reused for the calls below, and each comparison expects just the latest text:
    // HtmlEscape replaces the content and does not append.
    std::string out;
    // `end` is inclusive.
    const char text[] = "ab<cd";
    // text + 2 points at '<', which is still taken and becomes "&lt;", while "cd" is left out.
    ASSERT_EQ(t.HtmlEscape(text, text + 2, &out, 1, true), 0);
    EXPECT_EQ(out, "ab&lt;");
    // A multi-byte lead at the end: only the bytes up to the end are taken.
    const char cut[] = {'a', '\xE3', '\x81', '\x82', 'X', 0};
    // cut + 1 is the lead byte of a 3-byte character. Stepping by the full length of 3 would also
    // take the two bytes behind the end, so the step has to be clipped.
    ASSERT_EQ(t.HtmlEscape(cut, cut + 1, &out, 1, true), 0);
    EXPECT_EQ(out, std::string("a\xE3", 2));
    ASSERT_EQ(t.HtmlEscape(cut, cut + 2, &out, 1, true), 0);
    EXPECT_EQ(out, std::string("a\xE3\x81", 3));
    // A sequence cut by the terminating zero stops there.
    const char shortSeq[] = {'a', '\xE3', '\x81', 0, 'Y', 'Y', 0};
    // A null end means up to the terminating zero. The lead byte announces three bytes but the
    // zero comes after two; a full step would jump over it and go on into "YY".
    ASSERT_EQ(t.HtmlEscape(shortSeq, nullptr, &out, 1, true), 0);
    EXPECT_EQ(out, std::string("a\xE3\x81", 3));
    // Here the zero directly follows a lead byte that announces four bytes, so an unchecked step
    // would leave the array.
    ASSERT_EQ(t.HtmlEscape("\xF0", nullptr, &out, 1, true), 0);
    EXPECT_EQ(out, "\xF0");
}

// The length is judged from the lead byte alone, and the table takes both ends of the ranges.
// Bytes that cannot lead a sequence, such as 0x80, 0xC1 and 0xFF, count as 1, so a walk that
// advances by this length still moves forward.
TEST(WQTemplateToOutput, Utf8Length) {
    const std::pair<int, int> cases[] = {
        {0x00, 1}, {0x41, 1}, {0x7F, 1}, {0x80, 1}, {0xC1, 1}, {0xC2, 2}, {0xDF, 2},
        {0xE0, 3}, {0xEF, 3}, {0xF0, 4}, {0xF4, 4}, {0xF5, 1}, {0xF7, 1}, {0xF8, 5},
        {0xFB, 5}, {0xFC, 6}, {0xFD, 6}, {0xFE, 1}, {0xFF, 1},
    };
    WQTemplateToOutput t;
    for (auto [lead, want] : cases)
        EXPECT_EQ(t.Utf8Length(static_cast<unsigned char>(lead)), want) << lead;
}

// ---- sections ----

const std::string kMarked =
    "head\n"
    "<!--begin-->\n"
    "one {{name}}\n"
    "two\n"
    "<!--end-->\n"
    "tail\n";

// A marker counts if it begins a line, and the whole line is then left out of the section. A
// missing start line gives -56 and a missing end line -57. If the end line is met before a start
// line the answer is -56 as well, and a failed output adds nothing to the result.
TEST(WQTemplateToOutput, SectionsByMarkers) {
    struct Case {
        const char* what;
        std::string text;
        const char* start;
        const char* end;
        int code;
        std::string want;
    } cases[] = {
        {"both markers excluded", kMarked, "<!--begin-->", "<!--end-->", 0, "one Kim\ntwo\n"},
        {"start only: to the end", kMarked, "<!--begin-->", nullptr, 0,
         "one Kim\ntwo\n<!--end-->\ntail\n"},
        {"end only: from the beginning", kMarked, nullptr, "<!--end-->", 0,
         "head\n<!--begin-->\none Kim\ntwo\n"},
        {"marker begins the line, more may follow", "x\n<!--b--> tail\nin\n<!--e-->x\n",
         "<!--b-->", "<!--e-->", 0, "in\n"},
        {"marker not at a line's start", "x <!--b-->\nin\n", "<!--b-->", nullptr, -56, ""},
        {"end before start", "<!--e-->\n<!--b-->\nin\n", "<!--b-->", "<!--e-->", -56, ""},
        {"no start line", "a\nb\n", "<!--b-->", nullptr, -56, ""},
        {"no end line", "<!--b-->\nin\n", "<!--b-->", "<!--e-->", -57, ""},
        {"start on the last line", "a\n<!--b-->", "<!--b-->", nullptr, 0, ""},
        {"last line without a break", "<!--b-->\nin", "<!--b-->", nullptr, 0, "in"},
        {"empty between markers", "<!--b-->\n<!--e-->\n", "<!--b-->", "<!--e-->", 0, ""},
        // A second start-marker line is a marker line too: it was kept as text.
        {"start marker again inside", "<!--b-->\none\n<!--b--> again\ntwo\n<!--e-->\n", "<!--b-->", "<!--e-->",
         0, "one\ntwo\n"},
        {"start marker again, to the end", "<!--b-->\none\n<!--b-->\ntwo", "<!--b-->", nullptr, 0, "one\ntwo"},
        {"only marker lines", "<!--b-->\n<!--b-->\n<!--e-->\n", "<!--b-->", "<!--e-->", 0, ""},
    };
    for (const auto& c : cases) {
        Engine e(Pairs{{"name", "Kim"}});
        // Null is accepted by both setters and leaves that side open, so the section runs from the
        // beginning or to the end of the text.
        ASSERT_EQ(e.t.SetSectionStart(c.start), 0);
        ASSERT_EQ(e.t.SetSectionEnd(c.end), 0);
        EXPECT_EQ(e.Run(c.text), c.code) << c.what;
        EXPECT_EQ(e.Result(), c.want) << c.what;
    }
}

// Lines count from 1, both ends are included, and a last line of 0 means no limit. A last line
// beyond the text is cut to its end, while a start beyond the text falls back to the beginning.
TEST(WQTemplateToOutput, SectionsByLineNumbers) {
    const std::string text = "l1\nl2\nl3\nl4\n";
    struct Case {
        int start, last;
        std::string want;
    } cases[] = {
        {1, 0, text},
        {2, 3, "l2\nl3\n"},
        {2, 0, "l2\nl3\nl4\n"},
        {4, 4, "l4\n"},
        {1, 1, "l1\n"},
        {9, 0, text},  // start beyond the text: from its beginning
        {3, 9, "l3\nl4\n"},
    };
    for (const auto& c : cases) {
        Engine e;
        e.t.SetStartLine(c.start);
        // The number passed is the last line to print, not an amount: start 2 with 3 gives l2 and
        // l3, where a count of three would also give l4.
        e.t.SetLineCount(c.last);
        EXPECT_EQ(e.Run(text), 0) << c.start << "-" << c.last;
        EXPECT_EQ(e.Result(), c.want) << c.start << "-" << c.last;
    }
}

// ---- output modes ----

TEST(WQTemplateToOutput, BufferModeAccumulatesAndKeepsResultOnFailure) {
    Engine e(Pairs{{"limit", "30"}});
    EXPECT_EQ(e.Run("at most {{limit}} bytes."), 0);
    EXPECT_EQ(e.Run(" Again {{limit}}."), 0);
    EXPECT_EQ(e.Result(), "at most 30 bytes. Again 30.");

    // A failing output leaves what was there.
    ASSERT_EQ(e.t.SetSectionStart("<!--none-->"), 0);
    // The text has no line with the start marker, so the run fails before it adds anything.
    EXPECT_EQ(e.Run("more text\n"), -56);
    EXPECT_EQ(e.Result(), "at most 30 bytes. Again 30.");

    e.t.FreeHeldBuffer();
    // After the buffer is freed, Result still has to give an empty string; EXPECT_STREQ would tell
    // a null pointer from "".
    EXPECT_STREQ(e.t.Result(), "");
    EXPECT_EQ(e.t.ResultLength(), 0u);
}

// An empty template is a success, not an error, and adds nothing to text already held.
TEST(WQTemplateToOutput, EmptyTemplateGivesEmptyText) {
    Engine e;
    EXPECT_EQ(e.Run(""), 0);
    EXPECT_STREQ(e.t.Result(), "");
    EXPECT_EQ(e.Run("kept"), 0);
    EXPECT_EQ(e.Run(""), 0);
    EXPECT_EQ(e.Result(), "kept");

    // Standard output mode prints nothing for an empty section.
    WQTemplateToOutput out;
    ASSERT_EQ(out.Init(0), 0);
    out.SetTemplateText("", false);
    qvtest::StdoutCapture captured;
    EXPECT_EQ(out.Run(), 0);
    EXPECT_EQ(captured.Text(), "");
    EXPECT_FALSE(out.BufferMode());
}

TEST(WQTemplateToOutput, StandardOutputMode) {
    WQTemplateToOutput out;
    // Uses markers other than those of Engine, which shows that they are a setting. They are set
    // before Init and must still be in force after it.
    ASSERT_EQ(out.SetMarkers("[[", "]]"), 0);
    ASSERT_EQ(out.Init(4), 0);
    ASSERT_EQ(out.AddValue("who", "%s%d", 0), 0);  // never a format
    out.SetTemplateText("hi [[who]]\n", false);
    // The case setting follows from the second argument of SetTemplateText, so no separate call is
    // needed.
    EXPECT_FALSE(out.KeepCase());
    qvtest::StdoutCapture captured;
    EXPECT_EQ(out.Run(), 0);
    EXPECT_EQ(captured.Text(), "hi %s%d\n");
    // In this mode nothing is held, so Result stays empty after a successful run.
    EXPECT_STREQ(out.Result(), "");
}

TEST(WQTemplateToOutput, StandardOutputGoesThroughTheConsoleWriter) {
    // A replacement stream of the console writer receives the text, and
    // standard output nothing: the engine prints only through the writer.
    FILE* stream = qvtest::ScratchStream();
    ASSERT_NE(stream, nullptr);
    comConsoleSetStream(stream);
    WQTemplateToOutput out;
    ASSERT_EQ(out.SetMarkers("{{", "}}"), 0);
    ASSERT_EQ(out.Init(0), 0);
    ASSERT_EQ(out.AddValue("who", "100%s", 0), 0);
    out.SetTemplateText("to {{who}}\n", false);
    qvtest::StdoutCapture captured;
    // The code and the captured text are kept in variables and checked later, once the writer is
    // back on its default stream.
    int r = out.Run();
    std::string onStdout = captured.Text();
    // The writer has to let go of the stream before it is closed below, or later tests would print
    // to a closed stream.
    comConsoleSetStream(nullptr);
    EXPECT_EQ(r, 0);
    EXPECT_EQ(onStdout, "");
    // The position stands behind the text just written, and C also requires a repositioning
    // between writing to a stream and reading from it.
    std::rewind(stream);
    char buf[64] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, stream);
    std::fclose(stream);
    EXPECT_EQ(std::string(buf, n), "to 100%s\n");
}

TEST(WQTemplateToOutput, NoTemplateAndFileErrors) {
    WQTemplateToOutput t;
    ASSERT_EQ(t.Init(0), 0);
    // With neither a text nor a file set, the output has nothing to work on and answers -52.
    EXPECT_EQ(t.Output(), -52);

    const std::filesystem::path dir = qvtest::MakeScratchDir("wqtemplate");
    ASSERT_FALSE(dir.empty());
    // Setting a name succeeds even for a file that does not exist. The file is opened at output,
    // and that is where the error shows.
    EXPECT_EQ(t.SetTemplateFile((dir / "missing.txt").c_str(), true), 0);
    EXPECT_EQ(t.Output(), -53);
    // A directory has a code of its own, apart from that of a missing file.
    EXPECT_EQ(t.SetTemplateFile(dir.c_str(), true), 0);
    EXPECT_EQ(t.Output(), -54);

    std::string out;
    EXPECT_EQ(t.ReadFile("", &out), -50);
    EXPECT_EQ(t.ReadFile("x", nullptr), -50);

    // A file template, read in binary (CR LF kept), with its markers.
    auto file = dir / "page.html";
    {
        std::ofstream f(file, std::ios::binary);
        f << "top\r\n#S\r\nName: {{name}}\r\n#E\r\n";
    }
    // ReadFile returns the number of bytes: 5 for "top", 4 for "#S", 16 for the name line and 4
    // for "#E", CR LF included, make 29. A conversion of line ends would change the count.
    EXPECT_EQ(t.ReadFile(file.c_str(), &out), 29);
    EXPECT_EQ(out.size(), 29u);
    WQTemplateToOutput f;
    ASSERT_EQ(f.SetMarkers("{{", "}}"), 0);
    ASSERT_EQ(f.Init(0), 0);
    ASSERT_EQ(f.AddValue("name", "<Kim>", 1), 0);
    // The file is set after Init because Init clears the file name.
    ASSERT_EQ(f.SetTemplateFile(file.c_str(), true), 0);
    EXPECT_TRUE(f.KeepCase());
    ASSERT_EQ(f.SetSectionStart("#S"), 0);
    ASSERT_EQ(f.SetSectionEnd("#E"), 0);
    EXPECT_EQ(f.Output(), 0);
    EXPECT_STREQ(f.Result(), "Name: &lt;Kim&gt;\r\n");
    // The text read stays for the next output, even after the file is gone.
    std::filesystem::remove_all(dir);
    EXPECT_EQ(f.Output(), 0);
    EXPECT_STREQ(f.Result(), "Name: &lt;Kim&gt;\r\nName: &lt;Kim&gt;\r\n");
    // A new file name drops the text read.
    ASSERT_EQ(f.SetTemplateFile(file.c_str(), true), 0);
    // The name is the same as before, yet the file is looked for again and is missing: setting a
    // name discards the cached text without comparing names.
    EXPECT_EQ(f.Output(), -53);
}

// Each limit is tried at the longest accepted length and one byte beyond it. A refused setting
// leaves the earlier one in place, which the two read-backs confirm.
TEST(WQTemplateToOutput, LimitsOfSettings) {
    WQTemplateToOutput t;
    ASSERT_EQ(t.Init(0), 0);
    EXPECT_EQ(t.SetTemplateFile(std::string(1023, 'f').c_str(), false), 0);
    EXPECT_EQ(t.SetTemplateFile(std::string(1024, 'g').c_str(), false), -50);
    EXPECT_EQ(t.TemplateFile(), std::string(1023, 'f'));
    EXPECT_EQ(t.SetSectionStart(std::string(127, 's').c_str()), 0);
    EXPECT_EQ(t.SetSectionStart(std::string(128, 's').c_str()), -50);
    EXPECT_EQ(t.SetSectionEnd(std::string(128, 'e').c_str()), -50);
    EXPECT_EQ(t.SetDefaultSelect(std::string(63, 'd').c_str()), 0);
    EXPECT_EQ(t.SetDefaultSelect(std::string(64, 'd').c_str()), -50);
    EXPECT_EQ(t.DefaultSelect(), std::string(63, 'd'));
    // Markers may have up to 7 characters, must not be empty and must be of equal length, so "{{"
    // with "}" is refused.
    EXPECT_EQ(t.SetMarkers("1234567", "7654321"), 0);
    EXPECT_EQ(t.SetMarkers("12345678", "87654321"), -50);
    EXPECT_EQ(t.SetMarkers("{{", "}"), -50);
    EXPECT_EQ(t.SetMarkers("", ""), -50);
    EXPECT_EQ(t.DeleteValue(nullptr), -50);

    // Init puts the engine back to its starting state.
    t.SetStartLine(5);
    t.SetLineCount(7);
    t.SetEscapeLL(false);
    ASSERT_EQ(t.Init(0), 0);
    EXPECT_EQ(t.StartLine(), 1);
    EXPECT_EQ(t.LastLine(), 0);
    EXPECT_EQ(t.DefaultSelect(), "-");
    EXPECT_TRUE(t.TemplateFile().empty());
    EXPECT_TRUE(t.EscapeLL());
    // The argument of Init is the capacity of the value list, with 0 standing for 128. A second
    // Init makes the list anew with the size asked for.
    EXPECT_EQ(t.Values()->Capacity(), 128);
    ASSERT_EQ(t.Init(16), 0);
    EXPECT_EQ(t.Values()->Capacity(), 16);
}

TEST(WQTemplateToOutput, ValuesDatesAndDeletion) {
    Engine e;
    // Eight digits are stored with dashes, "20240305" as "2024-03-05". An empty date is stored as
    // an empty value, so its placeholder vanishes instead of staying in the text.
    ASSERT_EQ(e.t.AddDateValue("d", "20240305"), 0);
    ASSERT_EQ(e.t.AddDateValue("none", ""), 0);
    ASSERT_EQ(e.t.AddValue("x", "1", 0), 0);
    ASSERT_EQ(e.t.AddValue("x", "2", 0), 0);
    // Both entries named x go in one call, and the return value is their number. Afterwards
    // "{{x}}" is an unknown name and stays with its markers.
    EXPECT_EQ(e.t.DeleteValue("x"), 2);
    EXPECT_EQ(e.Run("{{d}}|{{none}}|{{x}}"), 0);
    EXPECT_EQ(e.Result(), "2024-03-05||{{x}}");
}

TEST(WQTemplateToOutput, ThroughTheOutputInterface) {
    // Made with new because the test gives the object up through Delete on the interface; it must
    // not be touched after that call.
    WQTemplateToOutput* t = new WQTemplateToOutput();
    ASSERT_EQ(t->SetMarkers("{{", "}}"), 0);
    ASSERT_EQ(t->Init(0), 0);
    WQOutput* out = t;
    EXPECT_TRUE(out->IsTemplateOutput());
    EXPECT_EQ(out->AddValue("n", "v", 0), 0);
    t->SetTemplateText("<{{n}}>", true);
    EXPECT_EQ(out->Run(), 0);
    EXPECT_STREQ(out->Result(), "<v>");
    out->Delete();
}

// The new capacity is twice the sum of the old capacity and the bytes added. Growth starts as soon
// as the text would fill the buffer completely, since one byte must remain for the terminating
// zero.
TEST(WQTemplateToOutput, AppendGrowsByTheRule) {
    WQTemplateToOutput t;
    WQOutput::Buffer b;
    ASSERT_EQ(t.Append(&b, "abc", 3), 0);
    EXPECT_EQ(b.capacity, 6u);  // 2 * (0 + 3)
    ASSERT_EQ(t.Append(&b, "de", 2), 0);
    EXPECT_EQ(b.capacity, 6u);  // 5 + 0 < 6: no growth
    ASSERT_EQ(t.Append(&b, "f", 1), 0);
    EXPECT_EQ(b.capacity, 14u);  // 5 + 1 reaches 6: 2 * (6 + 1)
    EXPECT_STREQ(b.Text(), "abcdef");
    // A size of 0 asks for the same rule with nothing added: 2 * (14 + 0) = 28. The text must
    // survive the move.
    ASSERT_EQ(t.Grow(&b, 0), 0);
    EXPECT_EQ(b.capacity, 28u);
    EXPECT_STREQ(b.Text(), "abcdef");
    // Six letters and the zero need 7 bytes, so a size of 6 is refused.
    EXPECT_EQ(t.Grow(&b, 6), -50);  // would lose the terminating zero
    EXPECT_EQ(t.Append(&b, nullptr, 1), -50);
}

// ---- forms ----

struct FormCase {
    const char* what;
    std::string in;
    std::string want;
};

// Uses a new engine for each row, because held output would otherwise pile up and the second row
// would be compared with both results. The count is passed along since the array arrives as a
// pointer.
void RunForms(const FormCase* cases, size_t count, const Pairs& values) {
    for (size_t i = 0; i < count; ++i) {
        Engine e(values);
        EXPECT_EQ(e.Run(cases[i].in), 0) << cases[i].what;
        EXPECT_EQ(e.Result(), cases[i].want) << cases[i].what;
    }
}

// The name of the select is looked up in the value list, and the first option with that value gets
// the selected attribute right behind its tag name. Other options of that select lose theirs. With
// color = g, "r" and "b" are cleared and "g" is marked; a select without a list value keeps its
// options as written.
TEST(WQTemplateToOutput, SelectOptions) {
    const FormCase cases[] = {
        {"second of three selected, a former selection dropped",
         "<select name=\"color\">"
         "<option value=\"r\" selected>Red</option>"
         "<option value=\"g\">Green</option>"
         "<option value=\"b\" selected=\"selected\">Blue</option>"
         "</select>",
         "<select name=\"color\">"
         "<option value=\"r\">Red</option>"
         "<option selected=\"selected\" value=\"g\">Green</option>"
         "<option value=\"b\">Blue</option>"
         "</select>"},
        {"only the first matching option, and no later empty value",
         "<select name=\"color\"><option value=\"g\"><option value=\"g\">"
         "<option value=\"\"></select>",
         "<select name=\"color\"><option selected=\"selected\" value=\"g\"><option value=\"g\">"
         "<option value=\"\"></select>"},
        {"an option that is selected already stays as it is",
         "<select name=\"color\"><option value=\"g\" selected></select>",
         "<select name=\"color\"><option value=\"g\" selected></select>"},
        {"no list value: options unchanged",
         "<select name=\"size\"><option value=\"s\" selected><option value=\"m\"></select>",
         "<select name=\"size\"><option value=\"s\" selected><option value=\"m\"></select>"},
        {"an empty list value selects the empty option",
         "<select name=\"none\"><option value=\"a\" selected><option value=\"\"></select>",
         "<select name=\"none\"><option value=\"a\"><option selected=\"selected\" value=\"\">"
         "</select>"},
        {"the list value is that of its own select",
         "<select name=\"color\"><option value=\"g\"></select>"
         "<select name=\"size\"><option value=\"g\"></select>",
         "<select name=\"color\"><option selected=\"selected\" value=\"g\"></select>"
         "<select name=\"size\"><option value=\"g\"></select>"},
        {"unquoted values", "<select name=color><option value=g>",
         "<select name=color><option selected=\"selected\" value=g>"},
    };
    RunForms(cases, std::size(cases), {{"color", "g"}, {"none", ""}});
}

TEST(WQTemplateToOutput, DefaultSelectName) {
    Engine e(Pairs{{"color", "x"}});
    ASSERT_EQ(e.t.SetDefaultSelect("*"), 0);
    // Without a list value the options stand as they are, except one whose
    // value is the default name itself.
    EXPECT_EQ(e.Run("<select name=\"size\"><option value=\"m\" selected><option value=\"*\">"),
              0);
    // The option "m" keeps its mark although "*" gains one: clearing the others belongs to a value
    // from the list, not to the default name.
    EXPECT_EQ(e.Result(),
              "<select name=\"size\"><option value=\"m\" selected>"
              "<option selected=\"selected\" value=\"*\">");
}

// For a checkbox the list value 1 sets checked and 0 removes it with the blank before it. A radio
// button is checked if its own value equals the list value. Other inputs get their value replaced,
// in double quotes even if it was unquoted. An inserted value brings its own blank, hence the two
// blanks after value="Kim" in the expected text.
TEST(WQTemplateToOutput, Inputs) {
    const FormCase cases[] = {
        {"checkbox 0 loses checked", "<input type=\"checkbox\" name=\"off\" checked>",
         "<input type=\"checkbox\" name=\"off\">"},
        {"checkbox 1 gains checked", "<input type=\"checkbox\" name=\"on\">",
         "<input checked type=\"checkbox\" name=\"on\">"},
        {"checkbox 1 checked once", "<input type=\"checkbox\" name=\"on\" checked>",
         "<input type=\"checkbox\" name=\"on\" checked>"},
        {"checked with a value removed", "<input type=checkbox name=off checked=\"checked\" />",
         "<input type=checkbox name=off />"},
        {"checkbox without a list value", "<input type=\"checkbox\" name=\"other\" checked>",
         "<input type=\"checkbox\" name=\"other\" checked>"},
        {"radio with the list value", "<input type=\"radio\" name=\"pick\" value=\"b\">",
         "<input checked type=\"radio\" name=\"pick\" value=\"b\">"},
        {"radio with another value", "<input type=\"radio\" name=\"pick\" value=\"a\" checked>",
         "<input type=\"radio\" name=\"pick\" value=\"a\">"},
        {"text value replaced", "<input type=\"text\" name=\"who\" value=\"old\" size=3>",
         "<input type=\"text\" name=\"who\" value=\"Kim\" size=3>"},
        {"unquoted value replaced", "<input name=who value=old>",
         "<input name=who value=\"Kim\">"},
        {"value inserted", "<input type=\"hidden\" name=\"who\">",
         "<input value=\"Kim\"  type=\"hidden\" name=\"who\">"},
        {"no list value", "<input name=\"nobody\" value=\"x\">",
         "<input name=\"nobody\" value=\"x\">"},
        {"checkedx is another attribute", "<input type=\"checkbox\" name=\"off\" checkedx>",
         "<input type=\"checkbox\" name=\"off\" checkedx>"},
    };
    RunForms(cases, std::size(cases), {{"off", "0"}, {"on", "1"}, {"pick", "b"}, {"who", "Kim"}});
}

// A form takes its list value as the action, and a textarea as its content. The line feed put
// before the content is one that HTML parsers drop after the opening tag. Without a closing tag
// the old text cannot be delimited, so it stays behind the new one and gives "new memoold".
TEST(WQTemplateToOutput, FormsAndTextareas) {
    const FormCase cases[] = {
        {"action replaced", "<form name=\"f\" action=\"/old\" method=\"post\">",
         "<form name=\"f\" action=\"/new\" method=\"post\">"},
        {"action inserted", "<form name=\"f\">", "<form action=\"/new\"  name=\"f\">"},
        {"form without a list value", "<form name=\"g\" action=\"/old\">",
         "<form name=\"g\" action=\"/old\">"},
        {"textarea content replaced", "<textarea name=\"memo\">old\ntext</textarea>after",
         "<textarea name=\"memo\">\nnew memo</textarea>after"},
        {"textarea without a list value", "<textarea name=\"x\">old</textarea>",
         "<textarea name=\"x\">old</textarea>"},
        {"textarea without a closing tag keeps the rest", "<textarea name=\"memo\">old",
         "<textarea name=\"memo\">\nnew memoold"},
        {"other tags and text untouched", "<p class=\"a\">1 < 2</p><br>",
         "<p class=\"a\">1 < 2</p><br>"},
        {"a tag ends at the line break", "<input name=\"who\"\nvalue=\"x\">",
         "<input value=\"Kim\"  name=\"who\"\nvalue=\"x\">"},
        {"placeholder inside a tag is filled first",
         "<input name=\"{{field}}\" value=\"\">", "<input name=\"who\" value=\"Kim\">"},
    };
    RunForms(cases, std::size(cases),
             {{"f", "/new"}, {"memo", "new memo"}, {"who", "Kim"}, {"field", "who"}});
}

// A search to the end of the line from every placeholder, and one for the
// closing tag from every filled textarea, made a long line of them take
// quadratic time: a minute and more for these.
TEST(WQTemplateToOutput, ManyPlaceholdersAndTextareasOnOneLongLine) {
    // No time is asserted; a slow search would show as a test that hardly ends. A million
    // placeholders make a line of 7 million bytes, so work that grows with the rest of the line
    // cannot go unnoticed.
    struct Case {
        const char* what;
        std::string unit, unitWant, tail;  // the text: count units, then the tail
        int count;
    } cases[] = {
        {"placeholders", "{{who}}", "Kim", "", 1000000},
        {"placeholders, an unclosed one last", "{{who}}", "Kim", "{{who", 1000000},
        {"textareas without a closing tag", "<textarea name=\"memo\">", "<textarea name=\"memo\">\nnew memo", "",
         200000},
    };
    for (const auto& c : cases) {
        std::string text, want;
        for (int i = 0; i < c.count; ++i) {
            text += c.unit;
            want += c.unitWant;
        }
        // The tail goes unchanged into both texts, since an unclosed placeholder at the very end
        // has to come out as it went in.
        text += c.tail;
        want += c.tail;
        Engine e(Pairs{{"who", "Kim"}, {"memo", "new memo"}});
        EXPECT_EQ(e.Run(text), 0) << c.what;
        EXPECT_EQ(e.Result(), want) << c.what;
    }
}

// A user's text in a quoted attribute that reads like another attribute
// (here "name=secret") is part of that value: the fill looks only at the
// tag's own attributes, so no list value it names (a token) comes out.
TEST(WQTemplateToOutput, TextInAQuotedValueIsNoAttribute) {
    // Contains nothing that level 1 replaces, so it appears unchanged in the expected results.
    const char* const text = "see name=secret value=x action=y now";
    const FormCase cases[] = {
        {"input without a list value", "<input title=\"{{t}}\" name=\"q\">",
         "<input title=\"see name=secret value=x action=y now\" name=\"q\">"},
        {"input in single quotes", "<input title='{{t}}' name=q>",
         "<input title='see name=secret value=x action=y now' name=q>"},
        {"input with a list value keeps the text", "<input type=\"text\" title=\"{{t}}\" name=\"who\" value=\"\">",
         "<input type=\"text\" title=\"see name=secret value=x action=y now\" name=\"who\" "
         "value=\"Kim\">"},
        {"a quoted text where a name would stand", "<input \"{{t}}\" name=\"q\">",
         "<input \"see name=secret value=x action=y now\" name=\"q\">"},
        {"textarea", "<textarea title=\"{{t}}\" name=\"q\">old</textarea>",
         "<textarea title=\"see name=secret value=x action=y now\" name=\"q\">old</textarea>"},
        {"select", "<select title=\"{{t}}\" name=\"q\"><option value=\"TOKEN-123\">a</option></select>",
         "<select title=\"see name=secret value=x action=y now\" name=\"q\">"
         "<option value=\"TOKEN-123\">a</option></select>"},
        {"form", "<form title=\"{{t}}\" action=\"/a\">",
         "<form title=\"see name=secret value=x action=y now\" action=\"/a\">"},
        {"a name that only begins like the one looked for", "<input names=\"secret\" name=\"q\">",
         "<input names=\"secret\" name=\"q\">"},
    };
    for (const auto& c : cases) {
        // If the fill took name=secret from the quoted text, TOKEN-123 would appear as the value
        // of the input, the content of the textarea or the action of the form, and the matching
        // option would be marked selected.
        Engine e(Pairs{{"secret", "TOKEN-123"}, {"who", "Kim"}});
        ASSERT_EQ(e.t.AddValue("t", text, 1), 0);
        EXPECT_EQ(e.Run(c.in), 0) << c.what;
        EXPECT_EQ(e.Result(), c.want) << c.what;
    }
}

// Tag and attribute names of opening tags are raised, while attribute values, text and closing
// tags stay. A '>' inside quotes does not end the tag. In "href=x y" the unquoted value x ends at
// the blank, so y is an attribute name again and is raised.
TEST(WQTemplateToOutput, UppercaseTags) {
    const TextCase cases[] = {
        {"tag and attribute names", "<input type=\"text\" name=x>", "<INPUT TYPE=\"text\" NAME=x>"},
        {"text outside tags", "abc <b>def</b>", "abc <B>def</B>"},
        {"quoted value with blanks", "<a title=\"a b c\" href=x y>", "<A TITLE=\"a b c\" HREF=x Y>"},
        {"utf-8 stepped over", "<a \xE3\x81\x82x=1>", "<A \xE3\x81\x82X=1>"},
        {"'>' inside quotes", "<a t=\"x>y\" b>c", "<A T=\"x>y\" B>c"},
        {"a lead byte without its continuation takes no quote along", "<a t=\"x\xE3\" b=c>d",
         "<A T=\"x\xE3\" B=c>d"},
    };
    WQTemplateToOutput t;
    for (const auto& c : cases) {
        std::string s = c.in;
        // Works in place on the string, so the row's input is copied first.
        t.UppercaseTags(&s);
        EXPECT_EQ(s, c.want) << c.what;
    }
}

TEST(WQTemplateToOutput, UpperCasedTextIsNotFilled) {
    WQTemplateToOutput t;
    ASSERT_EQ(t.SetMarkers("{{", "}}"), 0);
    ASSERT_EQ(t.Init(0), 0);
    ASSERT_EQ(t.AddValue("who", "Kim", 0), 0);
    // The value who exists, yet the upper-cased input gets no value attribute while the
    // placeholder behind it is filled: form filling belongs to output that keeps the case of tags.
    t.SetTemplateText("<input name=\"who\">{{who}}", false);
    qvtest::StdoutCapture captured;
    EXPECT_EQ(t.Run(), 0);
    EXPECT_EQ(captured.Text(), "<INPUT NAME=\"who\">Kim");
}

// The name must match as a whole, so xname is skipped, and the search ends with the tag. A quote
// left open ends at the '>', and "name=" with nothing behind it counts as found with an empty
// value.
TEST(WQTemplateToOutput, FindAttribute) {
    WQTemplateToOutput t;
    WQTemplateToOutput::Attribute a;
    struct Case {
        std::string tag;
        const char* name;
        bool found;
        std::string value;
    } cases[] = {
        {"<input name=\"a b\" value=x>", "name", true, "a b"},
        {"<input name=\"a b\" value=x>", "value", true, "x"},
        {"<input xname=\"a\" name=b>", "name", true, "b"},
        {"<input name=\"open>", "name", true, "open"},
        {"<input a=1> name=2", "name", false, ""},
        {"<input name=", "name", true, ""},
        {"<input value=abc", "value", true, "abc"},
    };
    for (const auto& c : cases) {
        bool found = t.FindAttribute(c.tag, c.name, &a);
        EXPECT_EQ(found, c.found) << c.tag;
        if (found) {
            // The result is a pair of offsets into the tag, with the end exclusive and the quotes
            // left out. They are read only after a hit, since the same object serves all rows.
            EXPECT_EQ(c.tag.substr(a.valueBegin, a.valueEnd - a.valueBegin), c.value) << c.tag;
        }
    }
}

}  // namespace
