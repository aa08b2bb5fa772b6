/*
 * Checks two kinds of tree list, whose item values are pointers to child lists that the tree owns
 * and frees. Trees are built through their add calls, then read back through lookups, and the
 * return codes are checked along with the stored contents, so a refused call must also leave the
 * list as it was. Values go in as raw bytes and come out through wqChildOfValue, which turns an
 * item's value back into a child. Ownership is followed through cloning, deletion and destruction,
 * and the inherited calls that could store a non-child value must all be refused.
 */
#include "util/wqxmllist.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "util/wqlistlist.h"

namespace {

// The one attribute name of the child named name (what the date and time
// adds write), or "(none)".
std::string AttributeName(WQXmlList& node, const char* name) {
    void* value = nullptr;
    if (node.Find(name, &value) != 1) return "(none)";
    // The stored value is typed only as a plain list, so the cast confirms that the child is
    // itself a node before its attribute entry is looked up.
    auto* child = dynamic_cast<WQXmlList*>(wqChildOfValue(value));
    if (!child) return "(none)";
    void* entry = nullptr;
    if (child->Find(WQXmlList::kAttributeEntry, &entry) != 1) return "(none)";
    WQNVList* attributes = wqChildOfValue(entry);
    // Exactly one attribute is required, so an add that wrote two would show up as "(none)"
    // instead of passing on its first name.
    if (!attributes || attributes->Count() != 1) return "(none)";
    const char* n = attributes->NameAt(0);
    return n ? n : "(null)";
}

TEST(WQXmlList, DateAndTimeChildren) {
    using Add = int (WQXmlList::*)(const char*, const char*);
    // The digit count decides the outcome. A month and day still needs the full eight-digit date,
    // so "20240305" gives "03-05" while "0305" is refused. A time takes four or six digits,
    // nothing between. Empty date text is accepted and yields an empty attribute name, which
    // differs from the "(none)" of a refused add.
    const struct {
        Add add;
        const char* text;
        int result;
        const char* attribute;
    } cases[] = {
        {&WQXmlList::AddDate, "20240305", 0, "2024-03-05"},
        {&WQXmlList::AddDate, "2024030", -1, "(none)"},
        {&WQXmlList::AddDate, "", 0, ""},
        {&WQXmlList::AddMonthDay, "20240305", 0, "03-05"},
        {&WQXmlList::AddMonthDay, "0305", -1, "(none)"},
        {&WQXmlList::AddTime, "0607", 0, "06:07"},
        {&WQXmlList::AddTime, "060708", 0, "06:07:08"},
        {&WQXmlList::AddTime, "06070", -1, "(none)"},
        {&WQXmlList::AddTime, "060", -1, "(none)"},
        {&WQXmlList::AddDateTime, "202403050607", 0, "2024-03-05T06:07"},
        {&WQXmlList::AddDateTime, "20240305060708", 0, "2024-03-05T06:07:08"},
        {&WQXmlList::AddDateTime, "2024030506070", 0, "2024-03-05T"},
        {&WQXmlList::AddDateTime, "20240305060", -1, "(none)"},
    };
    for (const auto& c : cases) {
        WQXmlList node;
        EXPECT_EQ((node.*c.add)("d", c.text), c.result) << c.text;
        EXPECT_EQ(AttributeName(node, "d"), c.attribute) << c.text;
        // A refused add must not leave a half-built child behind, so the count stays 0 whenever
        // the result is -1.
        EXPECT_EQ(node.Count(), c.result == 0 ? 1 : 0) << c.text;
    }
}

TEST(WQXmlList, FormatHhmmss) {
    struct Case {
        const char* time;
        int result;
        const char* text;
    };
    // Digits past the sixth are ignored, so "06070899" reads as 06:07:08, whereas three or five
    // digits are refused. Null and empty text fail in the same way.
    const Case cases[] = {
        {"0607", 0, "06:07"},   {"060708", 0, "06:07:08"}, {"06070899", 0, "06:07:08"},
        {"06070", -1, ""},      {"060", -1, ""},           {"", -1, ""},
        {nullptr, -1, ""},
    };
    for (const Case& c : cases) {
        // The buffer starts with old text so that the failing cases prove it is emptied, not
        // merely left untouched.
        char out[16] = "stale";
        EXPECT_EQ(comFormatHhmmss(c.time, out, sizeof out), c.result) << (c.time ? c.time : "null");
        EXPECT_STREQ(out, c.text) << (c.time ? c.time : "null");
    }
}

TEST(WQXmlList, TextIsTheAttributeNamedText) {
    WQXmlList node;
    ASSERT_EQ(node.AddDate("date", "20240305"), 0);
    ASSERT_EQ(node.AddChildWithAttributes("label", WQXmlList::kTextAttribute), 0);
    // Starting from a non-null value shows that a lookup returning 0 without finding a text really
    // writes null.
    const char* value = "unset";

    // A date child has no "!TEXT" attribute.
    EXPECT_EQ(node.GetText("date", &value), 0);
    EXPECT_EQ(value, nullptr);

    // The child's attribute "!TEXT" with a value is the text.
    auto* label = dynamic_cast<WQXmlList*>(node.ChildAt(1));
    ASSERT_NE(label, nullptr);
    // The attribute list is itself the child's first item, because AddChildWithAttributes fills a
    // new node with nothing else.
    WQNVList* attributes = label->ChildAt(0);
    ASSERT_NE(attributes, nullptr);
    // The length 6 covers the five letters of "hello" and the terminating zero, which the string
    // comparison below relies on. Success is 1 here, not the 0 that the add calls return.
    ASSERT_EQ(attributes->SetValueNamed(WQXmlList::kTextAttribute, "hello", 6), 1);
    EXPECT_EQ(node.GetText("label", &value), 0);
    EXPECT_STREQ(value, "hello");
    // A missing attribute on an existing child is 0 with a null value; only a missing child is -7.
    // Callers must therefore check the value as well as the result.
    EXPECT_EQ(node.GetAttributeOf("label", "other", &value), 0);
    EXPECT_EQ(value, nullptr);

    EXPECT_EQ(node.GetText("missing", &value), -7);
    // The attribute entry is no node: asking it for a text finds no child.
    EXPECT_EQ(label->GetText(WQXmlList::kAttributeEntry, &value), -7);
}

TEST(WQXmlList, AttributesOnlyOnAnEmptyNode) {
    WQXmlList node;
    ASSERT_EQ(node.InitAttributes("first"), 0);
    // The attribute entry must be the first item, so a node that already holds anything refuses
    // with -8 and keeps its single entry.
    EXPECT_EQ(node.InitAttributes("second"), -8);
    EXPECT_EQ(node.Count(), 1);
    const char* value = nullptr;
    EXPECT_EQ(node.GetAttribute(&value, "first"), 0);
    EXPECT_EQ(value, nullptr) << "named by the text, no value";

    // Duplicates are allowed; each child owns its attribute list.
    ASSERT_EQ(node.AddChildWithAttributes("url", "a"), 0);
    ASSERT_EQ(node.AddChildWithAttributes("url", "b"), 0);
    // The attribute entry counts as an item too: one entry plus two "url" children makes 3.
    EXPECT_EQ(node.Count(), 3);
    // With duplicate names the lookup stops at the earliest item, so "b" is not reached by name.
    EXPECT_EQ(AttributeName(node, "url"), "a");
}

// A node that counts its destructions.
int g_deleted = 0;
// The counter is global because the nodes are gone when it is read, so a test using it has to
// reset it first.
class CountedNode : public WQXmlList {
public:
    ~CountedNode() override { ++g_deleted; }
};

TEST(WQXmlList, OwnsItsChildrenAndSharesThemWithAClone) {
    g_deleted = 0;
    {
        WQXmlList root;
        auto* inner = new CountedNode();
        // A successful add hands the new node to its parent, so the test deletes neither of these
        // nodes itself.
        ASSERT_EQ(inner->AddWithAttributes("leaf", new CountedNode(), "leaf text"), 0);
        ASSERT_EQ(root.AddWithAttributes("inner", inner, "inner text"), 0);
        EXPECT_STREQ(inner->NodeText(), "inner text");
        // A null child is refused, and the clone's count of 1 below confirms that no item was left
        // for it.
        EXPECT_EQ(root.AddWithAttributes("none", nullptr, "x"), -1);

        WQNVList* copy = root.Clone();
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->Count(), 1);
        void* value = nullptr;
        ASSERT_EQ(copy->GetValue(0, &value), 0);
        EXPECT_EQ(wqChildOfValue(value), inner) << "the same child, not a copy";
        // The copy goes while root still owns the child, so reading inner afterwards is valid and
        // shows that it survived.
        delete copy;
        EXPECT_EQ(g_deleted, 0) << "the clone frees only its pointer copies";
        EXPECT_STREQ(inner->NodeText(), "inner text");

        // The result 1 is the success value here. Deleting inner also deletes its leaf, which
        // takes the counter from 0 to 2.
        ASSERT_EQ(root.DeleteNamed("inner"), 1);
        EXPECT_EQ(g_deleted, 2) << "a deleted item takes its child and the child's children";
        // This node is left in root on purpose: leaving the scope must delete it and raise the
        // counter from 2 to 3.
        ASSERT_EQ(root.AddWithAttributes("again", new CountedNode(), ""), 0);
    }
    EXPECT_EQ(g_deleted, 3) << "the destructor deletes the children";
}

TEST(WQXmlList, JsonTexts) {
    WQXmlList node;
    EXPECT_EQ(node.AddJsonText("", "v"), -1);
    EXPECT_EQ(node.AddJsonText(nullptr, "v"), -1);
    // The name limit is 1024 characters: 1025 is refused here and exactly 1024 is accepted on the
    // next line.
    EXPECT_EQ(node.AddJsonText(std::string(1025, 'n').c_str(), "v"), -1);
    ASSERT_EQ(node.AddJsonText(std::string(1024, 'n').c_str(), "long"), 0);
    ASSERT_EQ(node.AddJsonText("a/b<c>", "value"), 0);
    ASSERT_EQ(node.AddJsonText("empty", nullptr), 0);
    EXPECT_EQ(node.JsonTextCount(), 3);
    EXPECT_EQ(node.Count(), 0) << "kept beside the children";

    const char* name = nullptr;
    const char* value = nullptr;
    bool missing = true;
    ASSERT_EQ(node.GetEntry(1, &name, &value, &missing), 0);
    EXPECT_STREQ(name, "a\\/b\\u003cc\\u003e");
    EXPECT_STREQ(value, "value");
    EXPECT_FALSE(missing);
    ASSERT_EQ(node.GetEntry(2, &name, &value, &missing), 0);
    // A null value was accepted by the add and reads back as an empty string, not as null.
    EXPECT_STREQ(value, "");
    // Three entries give valid indexes 0 to 2, so 3 and -1 lie just outside on either side.
    EXPECT_EQ(node.GetEntry(3, &name, &value, &missing), -7);
    EXPECT_EQ(node.GetEntry(-1, &name, &value, &missing), -7);
}

// Flattens a list to name=value strings in stored order, so one comparison covers names, values
// and order. Names must not be null, since a std::string is built from each.
std::vector<std::string> Items(WQNVList* list) {
    std::vector<std::string> out;
    for (int i = 0; i < list->Count(); ++i)
        out.push_back(std::string(list->NameAt(i)) + "=" + list->ValueTextAt(i));
    return out;
}

TEST(WQListList, AddSetAndRead) {
    WQListList lists;
    ASSERT_EQ(lists.AddInChild("g1", "a", "1"), 0);
    ASSERT_EQ(lists.AddInChild("g1", "a", "2"), 0);
    ASSERT_EQ(lists.AddInChild("g1", "b", "3"), 0);
    EXPECT_EQ(lists.Count(), 1) << "one child made for the first add";

    // Setting changes each item with the name, so both "a" items become 9, and it adds no new one.
    ASSERT_EQ(lists.SetInChild("g1", "a", "9"), 0);
    WQNVList* g1 = nullptr;
    ASSERT_EQ(lists.GetChild("g1", &g1), 0);
    EXPECT_EQ(Items(g1), (std::vector<std::string>{"a=9", "a=9", "b=3"})) << "every item of the name";
    // A name that is not there yet is appended at the end, and in the next call a child that is
    // not there yet is created.
    ASSERT_EQ(lists.SetInChild("g1", "c", "4"), 0);
    ASSERT_EQ(lists.SetInChild("g2", "x", "5"), 0);
    // The pointer fetched earlier is still used after g2 was added, so a child keeps its address
    // while its parent grows.
    EXPECT_EQ(Items(g1), (std::vector<std::string>{"a=9", "a=9", "b=3", "c=4"}));
    EXPECT_EQ(lists.SetInChild("g1", "a", nullptr), -1);

    const char* value = nullptr;
    ASSERT_EQ(lists.GetChildValue("g2", "x", &value), 0);
    EXPECT_STREQ(value, "5");
    // A missing item in a present child and a missing child give the same -7, so the result does
    // not tell them apart.
    EXPECT_EQ(lists.GetChildValue("g2", "y", &value), -7);
    EXPECT_EQ(lists.GetChildValue("g3", "x", &value), -7);
    EXPECT_EQ(lists.GetChild("g3", &g1), -7);

    const char* name = nullptr;
    WQNVList* child = nullptr;
    ASSERT_EQ(lists.GetChildAt(1, &name, &child), 0);
    EXPECT_STREQ(name, "g2");
    EXPECT_EQ(lists.GetChildAt(2, &name, &child), -7);
}

TEST(WQListList, Renames) {
    WQListList lists;
    // Builds a=v, x=w, a=v; with the next add, a=last follows.
    for (const char* n : {"a", "x", "a"}) ASSERT_EQ(lists.AddInChild("g1", n, n[0] == 'a' ? "v" : "w"), 0);
    ASSERT_EQ(lists.AddInChild("g1", "a", "last"), 0);
    ASSERT_EQ(lists.AddInChild("g2", "a", "only"), 0);

    ASSERT_EQ(lists.RenameInChildAt(0, "a", "b"), 0);
    WQNVList* g1 = nullptr;
    ASSERT_EQ(lists.GetChild("g1", &g1), 0);
    // Renamed items move to the end and keep their order among themselves, so x=w, which stood
    // second, now comes first.
    EXPECT_EQ(Items(g1), (std::vector<std::string>{"x=w", "b=v", "b=v", "b=last"}));
    ASSERT_EQ(lists.RenameInChildAt(0, "b", "b"), 0);
    EXPECT_EQ(Items(g1), (std::vector<std::string>{"x=w", "b=v", "b=v", "b=last"})) << "equal names: unchanged";
    EXPECT_EQ(lists.RenameInChildAt(5, "a", "b"), -7);
    EXPECT_EQ(lists.RenameInChildAt(0, nullptr, "b"), -5);

    // The first child no longer has an "a", yet the call returns 0; a child without the name is
    // skipped, not treated as an error.
    EXPECT_EQ(lists.RenameInAllChildren("a", "c"), 0);
    WQNVList* g2 = nullptr;
    ASSERT_EQ(lists.GetChild("g2", &g2), 0);
    EXPECT_EQ(Items(g2), (std::vector<std::string>{"c=only"}));

    EXPECT_EQ(lists.RenameChild("g2", "h"), 0);
    EXPECT_EQ(lists.GetChild("g2", &g2), -7);
    EXPECT_EQ(lists.GetChild("h", &g2), 0);
    EXPECT_EQ(lists.RenameChild("nope", "h"), -7);
    EXPECT_EQ(lists.RenameChild(nullptr, "h"), -5);
}

// Every inherited way of putting a value into a tree list, each tried on a
// list that already holds one child. A value that is no child pointer of the
// list's own would be taken for one by the free hook.
struct ForeignValue {
    // Label printed with a failure, since the cases run in one loop and the lambdas cannot name
    // themselves.
    const char* what;
    std::function<int(WQNVList&)> put;
};
std::vector<ForeignValue> foreignValues() {
    // Static storage keeps the buffer valid after this function returns. It is not heap memory, so
    // a refused AddStringTake must not free it.
    static char taken[] = "taken";
    // Seven letters plus the terminating zero make 8 bytes, the size of a 64-bit pointer, so a
    // check on length alone would let that text through.
    return {
        {"AddString", [](WQNVList& l) { return l.AddString("t", "text"); }},
        {"AddString of 8 bytes", [](WQNVList& l) { return l.AddString("t", "1234567"); }},
        {"Add", [](WQNVList& l) { return l.Add("t", "abc", 4); }},
        {"Add without value", [](WQNVList& l) { return l.Add("t", nullptr, 0); }},
        {"Add of a pointer", [](WQNVList& l) {
             // This value has the right size and points to a real list, but to the list itself;
             // storing it would make the list its own child.
             WQNVList* foreign = &l;
             return l.Add("t", &foreign, sizeof foreign);
         }},
        {"AddStringTake", [](WQNVList& l) { return l.AddStringTake("t", taken); }},
        {"InsertAt", [](WQNVList& l) { return l.InsertAt("t", "abc", 4, 0, false); }},
        {"SetValueAt", [](WQNVList& l) { return l.SetValueAt("abc", 4, 0); }},
        {"SetValueAt without value", [](WQNVList& l) { return l.SetValueAt(nullptr, 0, 0); }},
        {"SetValueNamed", [](WQNVList& l) { return l.SetValueNamed(nullptr, "12345678", 8); }},
    };
}

// The list's one child is still the one it was given.
void expectOneChild(WQNVList& list, WQNVList* child, const char* what) {
    // A failed ASSERT leaves only this helper, so the calling test carries on with its next
    // checks.
    ASSERT_EQ(list.Count(), 1) << what;
    const WQNVList::Item* it = list.ItemAt(0);
    ASSERT_NE(it, nullptr) << what;
    EXPECT_EQ(it->len, sizeof child) << what;
    EXPECT_EQ(wqChildOfValue(it->value), child) << what;
}

TEST(TreeLists, RefuseValuesThatAreNoChildOfTheirOwn) {
    for (const ForeignValue& f : foreignValues()) {
        {
            // Each case gets a fresh tree, so a value wrongly stored by one cannot affect the
            // next.
            WQXmlList node;
            ASSERT_EQ(node.AddChildWithAttributes("url", "a"), 0);
            WQNVList* child = node.ChildAt(0);
            EXPECT_EQ(f.put(node), WQNVList::kBadArgument) << f.what;
            expectOneChild(node, child, f.what);
            EXPECT_EQ(node.GetAttributeOf("t", "x", nullptr), -7) << f.what;
        }  // the destructor frees the child only
        {
            WQListList lists;
            ASSERT_EQ(lists.AddInChild("g1", "a", "1"), 0);
            WQNVList* child = nullptr;
            ASSERT_EQ(lists.GetChild("g1", &child), 0);
            EXPECT_EQ(f.put(lists), WQNVList::kBadArgument) << f.what;
            expectOneChild(lists, child, f.what);
            const char* value = nullptr;
            // Reading through the child shows that its contents are intact, beyond the pointer
            // being unchanged.
            EXPECT_EQ(lists.GetChildValue("g1", "a", &value), 0) << f.what;
            EXPECT_STREQ(value, "1") << f.what;
        }
    }
}

TEST(TreeLists, CloneCopiesEveryChildPointerWhole) {
    // Enough children that some pointers hold zero bytes (the high ones of a
    // 64-bit heap address always do).
    const int kChildren = 64;
    WQListList lists;
    WQXmlList node;
    for (int i = 0; i < kChildren; ++i) {
        std::string name = "g" + std::to_string(i);
        ASSERT_EQ(lists.AddInChild(name.c_str(), "a", "1"), 0);
        ASSERT_EQ(node.AddChildWithAttributes(name.c_str(), "x"), 0);
    }
    // The casts give both trees their common base type, which the braced list needs to deduce one
    // element type.
    for (WQNVList* tree : {static_cast<WQNVList*>(&lists), static_cast<WQNVList*>(&node)}) {
        WQNVList* copy = tree->Clone();
        ASSERT_NE(copy, nullptr);
        ASSERT_EQ(copy->Count(), kChildren);
        for (int i = 0; i < kChildren; ++i) {
            const WQNVList::Item* orig = tree->ItemAt(i);
            const WQNVList::Item* it = copy->ItemAt(i);
            ASSERT_NE(it, nullptr);
            EXPECT_STREQ(it->name, orig->name);
            // The length is asserted first because the comparison below reads that many bytes from
            // the copy.
            ASSERT_EQ(it->len, sizeof(WQNVList*)) << it->name;
            // Comparing raw bytes catches a clone that copies values as text, which would stop at
            // the first zero byte of a pointer.
            EXPECT_EQ(memcmp(it->value, orig->value, sizeof(WQNVList*)), 0) << it->name;
        }
        delete copy;  // the children stay with the tree
    }
    WQNVList* g0 = nullptr;
    ASSERT_EQ(lists.GetChild("g0", &g0), 0);
    EXPECT_STREQ(g0->FindText("a"), "1");
}

}  // namespace
