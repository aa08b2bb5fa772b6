// WQTemplateToOutput: the text template engine. It takes a template (a file
// or a caller's text), optionally cuts a section out of it, replaces
// placeholders by values of a name/value list ("LL" placeholders by labels of
// a second list), fills HTML form fields from the same values and prints the
// result or appends it to a held buffer. WQOutput is its output interface.
#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "util/wqnvlist.h"

class WQOutput {
public:
    // A zero-terminated byte buffer that grows by the engine's rules.
    struct Buffer {
        std::unique_ptr<char[]> data;
        size_t capacity = 0;  // bytes allocated
        size_t length = 0;    // bytes of text, before the terminating zero

        const char* Text() const { return data ? data.get() : ""; }
    };

    WQOutput() = default;
    WQOutput(const WQOutput&) = delete;
    WQOutput& operator=(const WQOutput&) = delete;

    // Frees the accumulated output.
    virtual void FreeHeldBuffer();
    virtual int AddValue(const char* name, const char* value, int escapeLevel) = 0;
    virtual int Run() = 0;
    virtual bool IsTemplateOutput() const { return false; }
    // Destroys and frees a heap object.
    virtual void Delete() = 0;

    bool BufferMode() const { return bufferMode_; }
    // The accumulated output of buffer mode ("" while there is none).
    const char* Result() const { return result_.Text(); }
    size_t ResultLength() const { return result_.length; }

protected:
    // Not virtual: an output object is destroyed through Delete or as the
    // derived type, never through a WQOutput pointer.
    ~WQOutput();

    bool bufferMode_ = false;
    Buffer result_;
};

class WQTemplateToOutput : public WQOutput {
public:
    // Return codes of the engine.
    static const int kOk = 0;
    static const int kBadArgument = -50;
    static const int kNoMemory = -51;
    static const int kNoTemplate = -52;
    static const int kCannotOpen = -53;
    static const int kCannotRead = -54;
    static const int kTooLarge = -55;
    static const int kNoSectionStart = -56;
    static const int kNoSectionEnd = -57;
    static const int kResultCannotGrow = -2;

    // Limits of the engine's texts, in bytes.
    static const size_t kMaxTemplateFile = 1023;
    static const size_t kMaxSectionMarker = 127;
    static const size_t kMaxPlaceholderMarker = 7;
    static const size_t kMaxSelectName = 63;
    static const size_t kMaxPlaceholderName = 1023;
    static const size_t kMaxLabelValue = 1023;
    static const size_t kMaxAttributeValue = 511;
    static const int kDefaultValueCapacity = 128;

    // Where an attribute of a tag stands (offsets into the tag).
    struct Attribute {
        size_t begin = 0;       // the blank before the name (or 0 at the tag's start)
        size_t valueBegin = 0;  // the value, without its quotes
        size_t valueEnd = 0;
        size_t end = 0;         // after the value (and its closing quote)
        bool quoted = false;
    };

    WQTemplateToOutput();
    virtual ~WQTemplateToOutput();

    // Placeholder markers, both of one length of 1 to 7 bytes ("{{", "}}").
    // Not reset by Init. -50 for other markers.
    int SetMarkers(const char* openMarker, const char* closeMarker);

    // Adds a value for placeholders and forms, first escaped by HtmlEscape at
    // escapeLevel (with "&") when that is above 0; level 0 keeps it as it is.
    // The form fill inserts a list value as it was added: into a double-quoted
    // value or action attribute and into a textarea's content. A value that
    // fills a form and may hold user text is therefore added at level 1 (level
    // 2 would put "</br>" and "&nbsp;" into the field); a select, checkbox or
    // radio compares it, as added, with the tag's own text.
    int AddValue(const char* name, const char* value, int escapeLevel) override;
    int Run() override;
    bool IsTemplateOutput() const override { return true; }
    void Delete() override;

    virtual int DeleteValue(const char* name);
    virtual int SetTemplateFile(const char* name, bool bufferMode);
    virtual int SetTemplateText(const char* text, bool bufferMode);
    virtual void SetStartLine(int line);
    virtual int SetSectionStart(const char* marker);
    virtual void SetLineCount(int line);
    virtual int SetSectionEnd(const char* marker);
    virtual int Output();
    virtual int Print(const char* text);
    virtual void SetLabelList(WQNVList* labels);
    virtual int AddDateValue(const char* name, const char* date);
    virtual int SetDefaultSelect(const char* name);
    virtual void SetEscapeLL(bool escape);
    virtual int Init(int capacity);
    virtual int Utf8Length(unsigned char lead);
    // Escapes text up to end (inclusive; null: to the terminating zero) into
    // out. Level 1 and above: " < > ' become &quot; &lt; &gt; &#39; (and &
    // &amp; with escapeAmp); level 2 and above also turn line breaks into
    // "</br>" and runs of blanks into "&nbsp;", for text shown on a page. A
    // multi-byte character is copied whole only when all its continuation
    // bytes follow; any other byte is escaped as itself. 0, or -50 for a
    // level below 1 or a missing pointer.
    virtual int HtmlEscape(const char* text, const char* end, std::string* out, int level,
                           bool escapeAmp);
    // The whole file into out; the size, or a negative code.
    virtual int ReadFile(const char* name, std::string* out);
    // The section of text into section, without its marker lines: 0, -56,
    // -57, or -51 out of memory.
    virtual int ExtractSection(std::string_view text, std::string* section);
    virtual int Grow(Buffer* buffer, size_t newCapacity);
    virtual int Append(Buffer* buffer, const char* text, size_t length);
    virtual void UppercaseTags(std::string* text);
    // The tag's attribute `name` with a value ("name=..."): the tag's
    // attributes are read in order from its name on, a quoted value (double or
    // single quotes) skipped whole, and the name matched whole. False when the
    // tag has none before its first ">".
    virtual bool FindAttribute(std::string_view tag, const char* name, Attribute* found);
    // 1 and the list value for the tag's attribute `name`, 0 when there is
    // none, or a failing lookup's code.
    virtual int AttributeValueFromList(std::string_view tag, const char* name, std::string* value);
    virtual int Substitute(std::string_view text, Buffer* out);
    virtual int OnSelect(std::string_view tag, std::string* out);
    // *filled tells whether the list value replaced the former content.
    virtual int OnTextarea(std::string_view tag, std::string* out, bool* filled);
    virtual int OnOption(std::string_view tag, std::string* out);
    virtual int OnForm(std::string_view tag, std::string* out);
    virtual int OnInput(std::string_view tag, std::string* out);
    virtual int FillForm(std::string_view text, std::string* out);

    // State, for the owner and the tests.
    int StartLine() const { return startLine_; }
    int LastLine() const { return lastLine_; }
    const std::string& TemplateFile() const { return templateFile_; }
    const std::string& DefaultSelect() const { return defaultSelect_; }
    bool KeepCase() const { return keepCase_; }
    bool EscapeLL() const { return escapeLL_; }
    WQNVList* Values() const { return values_.get(); }

private:
    // The longest sequence UTF-8 has.
    static const int kMaxUtf8Length = 4;

    void ForgetTemplateText();
    // The bytes of the character at text[at] that go together: the whole
    // sequence of a lead byte followed by all its continuation bytes, else 1.
    size_t WholeSequence(std::string_view text, size_t at);
    // One tag of FillForm through its On... operation, or copied as it is.
    // *filledTextarea tells whether a textarea got the list value.
    int FillTag(std::string_view tag, std::string* out, bool* filledTextarea);
    // The value of a "LL" or plain placeholder name; 1 with *value set, 0 to
    // keep the placeholder, or a failing lookup's code.
    int PlaceholderValue(std::string_view name, std::string* value);

    std::string templateFile_;
    int startLine_ = 1;
    int lastLine_ = 0;
    std::string sectionStart_;
    std::string sectionEnd_;

    // The template text: ownedText_ when read from the file, else the
    // caller's givenText_, which is never freed.
    std::string ownedText_;
    bool hasOwnedText_ = false;
    const char* givenText_ = nullptr;
    size_t givenLength_ = 0;

    std::unique_ptr<WQNVList> values_;
    WQNVList* labels_ = nullptr;  // borrowed
    bool escapeLL_ = true;
    bool keepCase_ = false;

    std::string openMarker_;
    std::string closeMarker_;
    size_t markerLength_ = 0;

    std::string defaultSelect_ = "-";
    std::string currentSelect_ = "-";
    bool optionMatched_ = false;  // an option of the current select was selected
};
