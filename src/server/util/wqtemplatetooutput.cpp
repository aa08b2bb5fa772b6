/*
 * Fills a text template from a name/value list and sends the result to the console writer or, in
 * buffer mode, adds it to a buffer the object keeps. Output() drives the work: it takes the given
 * text or reads the file, ExtractSection() cuts out the wanted lines, and FillForm() substitutes
 * placeholders before it walks the tags and lets a handler per form tag rewrite them from the
 * list. Init() belongs before the settings and values, since it creates a fresh list and resets
 * template, section and label choices. OnSelect() leaves the chosen value in shared state that
 * OnOption() reads, so tags have to be handled in text order.
 */
#include "util/wqtemplatetooutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

#include "platform/ptextfile.h"
#include "util/comconsole.h"
#include "util/comtime.h"
#include "util/wqstring.h"

namespace {

// Templates of 2 GB or more are refused.
const size_t kMaxTemplateBytes = size_t{1} << 31;
// Substitution starts with room for this much beyond four times the text.
const size_t kSubstituteSlack = 8192;

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Folds only A to Z; bytes of multi-byte characters have to be equal as they stand.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The tag's end for attribute work: its first '>' or its last byte.
size_t tagLimit(std::string_view tag) {
    size_t gt = tag.find('>');
    return gt == std::string_view::npos ? tag.size() : gt;
}

// The end of the tag counts as a word end too, so a flag in an unclosed tag is still recognised.
bool endsAttributeWord(std::string_view tag, size_t pos) {
    if (pos >= tag.size()) return true;
    char c = tag[pos];
    return c == ' ' || c == '>' || c == '/' || c == '=' || c == '\t' || c == '\r' || c == '\n';
}

// Where the flag attribute " word" (standing alone or with a value) begins,
// searching from `from`; npos when the tag does not carry it.
size_t findFlag(std::string_view tag, std::string_view word, size_t from) {
    std::string needle = " ";
    needle.append(word);
    size_t limit = tagLimit(tag);
    for (size_t p = tag.find(needle, from); p != std::string_view::npos && p < limit;
         p = tag.find(needle, p + 1)) {
        // The character after the word decides: " checkedout" contains " checked" but is skipped,
        // and the search goes on one byte later.
        if (endsAttributeWord(tag, p + needle.size())) return p;
    }
    return std::string_view::npos;
}

// The tag with the flag attribute added after `head` (unless it is there
// already) or with every occurrence of it, and its value, removed.
std::string withFlag(std::string_view tag, std::string_view head, std::string_view word,
                     std::string_view added, bool on) {
    if (on) {
        if (findFlag(tag, word, 0) != std::string_view::npos) return std::string(tag);
        std::string out(tag.substr(0, head.size()));
        out.append(added);
        out.append(tag.substr(head.size()));
        return out;
    }
    std::string out;
    size_t from = 0;
    for (;;) {
        size_t p = findFlag(tag, word, from);
        if (p == std::string_view::npos) break;
        out.append(tag.substr(from, p - from));
        // Steps over the blank and the word. In <option selected="selected" value="a"> the flag
        // begins at 7, q becomes 16 (the '='), the closing quote is at 26, and copying resumes at
        // 27, which leaves <option value="a">.
        size_t q = p + 1 + word.size();
        if (q < tag.size() && tag[q] == '=') {
            size_t limit = tagLimit(tag);
            ++q;
            if (q < limit && tag[q] == '"') {
                size_t close = tag.find('"', q + 1);
                // A quote that is not closed inside the tag takes everything up to the limit with
                // it, but the '>' itself stays.
                q = (close == std::string_view::npos || close >= limit) ? limit : close + 1;
            } else {
                while (q < limit && tag[q] != ' ') ++q;
            }
        }
        from = q;
    }
    out.append(tag.substr(from));
    return out;
}

// The tag with the attribute's value replaced by value in double quotes.
std::string withValue(std::string_view tag, const WQTemplateToOutput::Attribute& a,
                      const std::string& value) {
    // valueBegin lies behind an opening quote, so one byte less is kept when the old value was
    // quoted; a.end lies behind the closing one. Both quote styles thus end up as double quotes:
    // value='x' becomes value="7". The value goes in as stored, so quotes in it must have been
    // escaped when it was added, see AddValue().
    std::string out(tag.substr(0, a.quoted ? a.valueBegin - 1 : a.valueBegin));
    out.push_back('"');
    out.append(value);
    out.push_back('"');
    out.append(tag.substr(a.end));
    return out;
}

// The tag with ` attr="value" ` inserted after head.
std::string withInserted(std::string_view tag, std::string_view head, const char* attr,
                         const std::string& value) {
    std::string out(tag.substr(0, head.size()));
    out.push_back(' ');
    out.append(attr);
    out.append("=\"");
    out.append(value);
    out.append("\" ");
    out.append(tag.substr(head.size()));
    return out;
}

}  // namespace

// ---- WQOutput ----

WQOutput::~WQOutput() = default;

void WQOutput::FreeHeldBuffer() { result_ = Buffer{}; }

// ---- WQTemplateToOutput: set-up ----

WQTemplateToOutput::WQTemplateToOutput() = default;

WQTemplateToOutput::~WQTemplateToOutput() = default;

// The object must have been created with new, and the caller may not touch it afterwards.
void WQTemplateToOutput::Delete() { delete this; }

int WQTemplateToOutput::Run() { return Output(); }

int WQTemplateToOutput::SetMarkers(const char* openMarker, const char* closeMarker) {
    if (!openMarker || !closeMarker) return kBadArgument;
    size_t n = strlen(openMarker);
    // Both markers need the same length because markerLength_ is used to step over either of them;
    // "{{" with "}" is refused. A refused call leaves the former markers in force.
    if (n == 0 || n > kMaxPlaceholderMarker || strlen(closeMarker) != n) return kBadArgument;
    openMarker_ = openMarker;
    closeMarker_ = closeMarker;
    markerLength_ = n;
    return kOk;
}

// Brings the object back to its starting settings; buffer mode, the held result and the markers
// are not touched. The old list is dropped before the new one is made, so after kNoMemory there is
// no list and AddValue() answers kBadArgument. A capacity of zero or less means the default.
int WQTemplateToOutput::Init(int capacity) {
    templateFile_.clear();
    sectionStart_.clear();
    sectionEnd_.clear();
    startLine_ = 1;
    lastLine_ = 0;
    defaultSelect_ = "-";
    currentSelect_ = "-";
    optionMatched_ = false;
    ForgetTemplateText();
    labels_ = nullptr;
    escapeLL_ = true;
    keepCase_ = false;
    values_.reset();
    std::unique_ptr<WQNVList> list(new (std::nothrow) WQNVList());
    if (!list || !list->HasArray()) return kNoMemory;
    int n = capacity > 0 ? capacity : kDefaultValueCapacity;
    // The list already has an array from its constructor; it is set up again only when another
    // capacity is wanted.
    if (n != list->Capacity() && !list->Init(n)) return kNoMemory;
    values_ = std::move(list);
    return kOk;
}

void WQTemplateToOutput::ForgetTemplateText() {
    ownedText_.clear();
    // clear() alone may keep the memory of a large template; this asks for it to be given back.
    ownedText_.shrink_to_fit();
    hasOwnedText_ = false;
    givenText_ = nullptr;
    givenLength_ = 0;
}

int WQTemplateToOutput::AddValue(const char* name, const char* value, int escapeLevel) {
    if (!name || !*name || !values_) return kBadArgument;
    if (!value) value = "";
    // Declared outside the block because value may point into it until AddString() has been
    // called.
    std::string escaped;
    if (escapeLevel > 0) {
        int r = HtmlEscape(value, nullptr, &escaped, escapeLevel, true);
        if (r != 0) return r;
        value = escaped.c_str();
    }
    int r = values_->AddString(name, value);
    return r == WQNVList::kNoMemory ? kNoMemory : r;
}

int WQTemplateToOutput::AddDateValue(const char* name, const char* date) {
    // An empty date is still added, as an empty value, so that its placeholder disappears from the
    // text instead of being left standing as an unknown name.
    if (!date || !*date) return AddValue(name, "", 0);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", comGetYear(date), comGetMonth(date),
                  comGetDay(date));
    return AddValue(name, text, 0);
}

int WQTemplateToOutput::DeleteValue(const char* name) {
    // A null name would empty the whole list.
    if (!name || !*name || !values_) return kBadArgument;
    return values_->DeleteNamed(name);
}

// Only stores the name; the file is read by the first Output(). An empty or null name clears it.
// bufferMode true also keeps the case of tags, and passing false later does not switch either
// setting off again.
int WQTemplateToOutput::SetTemplateFile(const char* name, bool bufferMode) {
    if (!name) name = "";
    // A longer name is refused rather than cut: a cut path names another file.
    if (strlen(name) > kMaxTemplateFile) return kBadArgument;
    ForgetTemplateText();
    templateFile_ = name;
    if (bufferMode) {
        keepCase_ = true;
        bufferMode_ = true;
    }
    return kOk;
}

// The text is not copied, so it has to stay alive and unchanged until Output() has run; its length
// is measured here once. A null text makes Output() fall back to the file name, if one is set.
int WQTemplateToOutput::SetTemplateText(const char* text, bool bufferMode) {
    ForgetTemplateText();
    givenText_ = text;
    givenLength_ = text ? strlen(text) : 0;
    if (bufferMode) {
        keepCase_ = true;
        bufferMode_ = true;
    }
    return kOk;
}

void WQTemplateToOutput::SetStartLine(int line) { startLine_ = line; }

void WQTemplateToOutput::SetLineCount(int line) { lastLine_ = line; }

// An empty or null marker switches back to choosing the start by line number.
int WQTemplateToOutput::SetSectionStart(const char* marker) {
    if (marker && strlen(marker) > kMaxSectionMarker) return kBadArgument;
    sectionStart_ = marker ? marker : "";
    return kOk;
}

int WQTemplateToOutput::SetSectionEnd(const char* marker) {
    if (marker && strlen(marker) > kMaxSectionMarker) return kBadArgument;
    sectionEnd_ = marker ? marker : "";
    return kOk;
}

int WQTemplateToOutput::SetDefaultSelect(const char* name) {
    if (!name || strlen(name) > kMaxSelectName) return kBadArgument;
    defaultSelect_ = name;
    return kOk;
}

// The list is borrowed: only the pointer is kept and it is read during Output(), so the list has
// to live that long. Init() forgets it.
void WQTemplateToOutput::SetLabelList(WQNVList* labels) { labels_ = labels; }

void WQTemplateToOutput::SetEscapeLL(bool escape) { escapeLL_ = escape; }

int WQTemplateToOutput::Print(const char* text) {
    // Through the console writer, like every console line of the batch
    // programs; the text is never a format.
    if (text) comConsolePrintf("%s", text);
    return kOk;
}

// ---- output ----

int WQTemplateToOutput::Output() {
    // A file is read once and its text kept, so a repeated Output() with new values works on the
    // same text. Setting a template again drops that copy and makes the next call read anew.
    if (!hasOwnedText_ && !givenText_) {
        if (templateFile_.empty()) return kNoTemplate;
        std::string text;
        int r = ReadFile(templateFile_.c_str(), &text);
        if (r < 0) return r;
        ownedText_ = std::move(text);
        hasOwnedText_ = true;
    }
    std::string_view text = hasOwnedText_ ? std::string_view(ownedText_)
                                          : std::string_view(givenText_, givenLength_);

    std::string section;
    int r = ExtractSection(text, &section);
    if (r != 0) return r;
    if (section.empty()) return kOk;  // nothing printed, nothing appended

    std::string filled;
    r = FillForm(section, &filled);
    if (r != 0) return r;
    if (filled.empty()) return kOk;

    // Results add up: each further Output() in buffer mode appends behind the earlier one until
    // FreeHeldBuffer() is called.
    if (bufferMode_) {
        if (Append(&result_, filled.data(), filled.size()) != 0) return kResultCannotGrow;
        return kOk;
    }
    // Standard output takes the bytes as they are; this platform has no
    // text-mode translation to switch off.
    return Print(filled.c_str());
}

// Returns the number of bytes read, 0 for an empty file, or an error code. *out is assigned only
// on success.
int WQTemplateToOutput::ReadFile(const char* name, std::string* out) {
    if (!name || !*name || !out) return kBadArgument;
    std::string bytes;
    int r;
    // The string grows while the file is read, so running out of memory shows up here as an
    // exception and is turned into a code like the other failures.
    try {
        r = platform::ReadAll(name, &bytes, kMaxTemplateBytes);
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    if (r == -EFBIG) return kTooLarge;
    if (r < 0) {
        // A directory is refused once opened; a FIFO or device is never read.
        return (r == -EISDIR || r == -EIO) ? kCannotRead : kCannotOpen;
    }
    // Keeps the size at 2147483647 or less, so that the cast to int below cannot become negative
    // and be taken for an error by Output().
    if (bytes.size() >= kMaxTemplateBytes) return kTooLarge;
    *out = std::move(bytes);
    return static_cast<int>(out->size());
}

// Finds the byte range [start, end) of the section, then copies it line by line. Markers count
// only at the beginning of a line. With start "#S" and end "#E", the text "a\n#S\nb\n#E\n" gives
// start 5 and end 7, so the section is "b\n". A marker that is set but not found is an error,
// while an empty section is not.
int WQTemplateToOutput::ExtractSection(std::string_view text, std::string* section) {
    if (!section) return kBadArgument;
    const size_t n = text.size();
    bool started = false, ended = false;
    size_t start = 0, end = n;
    int lineNo = 1;
    for (size_t p = 0; p < n; ++lineNo) {
        size_t nl = text.find('\n', p);
        size_t next = nl == std::string_view::npos ? n : nl + 1;
        std::string_view rest = text.substr(p);
        // The end is tested before the start, so an end marker standing above the start marker
        // stops the scan, and the call then reports kNoSectionStart.
        if (!sectionEnd_.empty()) {
            if (startsWith(rest, sectionEnd_)) {
                end = p;
                ended = true;
                break;
            }
        } else if (lastLine_ > 0 && lineNo > lastLine_) {
            end = p;
            ended = true;
            break;
        }
        if (!started) {
            if (!sectionStart_.empty()) {
                if (startsWith(rest, sectionStart_)) {
                    started = true;
                    // The section begins with the line after the marker; when chosen by number,
                    // below, the start line itself belongs to it.
                    start = next;
                    if (next >= n) break;  // no next line
                }
            } else if (lineNo == startLine_) {
                started = true;
                start = p;
            }
        }
        p = next;
    }
    if (!sectionStart_.empty() && !started) return kNoSectionStart;
    if (!sectionEnd_.empty() && !ended) return kNoSectionEnd;
    if (!started) start = 0;
    section->clear();
    if (end <= start) return kOk;
    // Marker lines are no text of the section: a later line that begins
    // with the start marker is dropped as well.
    std::string_view body = text.substr(start, end - start);
    try {
        for (size_t p = 0; p < body.size();) {
            size_t nl = body.find('\n', p);
            size_t next = nl == std::string_view::npos ? body.size() : nl + 1;
            std::string_view line = body.substr(p, next - p);
            if (sectionStart_.empty() || !startsWith(line, sectionStart_)) section->append(line);
            p = next;
        }
    } catch (const std::bad_alloc&) {
        return kNoMemory;
    }
    return kOk;
}

// ---- buffers ----

int WQTemplateToOutput::Grow(Buffer* buffer, size_t newCapacity) {
    // Moves the text to a new zero-filled block. A newCapacity of 0 asks for double the present
    // size. On failure the buffer keeps its old block and text.
    if (!buffer) return kBadArgument;
    if (newCapacity == 0) {
        if (buffer->capacity > std::numeric_limits<size_t>::max() / 2) return kNoMemory;
        newCapacity = buffer->capacity * 2;
    }
    // One byte more than the text is required, for the terminating zero. This also refuses to
    // double a buffer whose capacity is 0.
    if (newCapacity < buffer->length + 1) return kBadArgument;
    std::unique_ptr<char[]> data(new (std::nothrow) char[newCapacity]());
    if (!data) return kNoMemory;
    if (buffer->length) memcpy(data.get(), buffer->data.get(), buffer->length);
    buffer->data = std::move(data);
    buffer->capacity = newCapacity;
    return kOk;
}

// Adds the bytes and keeps the buffer zero-terminated. text must not point into the same buffer,
// because Grow() releases the old block before the copy is made.
int WQTemplateToOutput::Append(Buffer* buffer, const char* text, size_t length) {
    if (!buffer || (!text && length)) return kBadArgument;
    // Equality already means growing, since the terminating zero needs a byte of its own. With
    // capacity 100, length 90 and 20 new bytes, 110 reaches the limit and 2 * (100 + 20) = 240
    // bytes are requested.
    if (buffer->length + length >= buffer->capacity) {
        const size_t max = std::numeric_limits<size_t>::max();
        if (length > max / 2 - buffer->capacity) return kNoMemory;
        size_t want = 2 * (buffer->capacity + length);
        // Matters for an empty append to a buffer of capacity 0: the doubling gives 0, which
        // Grow() would read as a request to double, so 1 is asked for instead.
        if (want < buffer->length + length + 1) want = buffer->length + length + 1;
        int r = Grow(buffer, want);
        if (r != 0) return r;
    }
    if (length) memcpy(buffer->data.get() + buffer->length, text, length);
    buffer->length += length;
    buffer->data[buffer->length] = 0;
    return kOk;
}

// ---- escaping ----

int WQTemplateToOutput::Utf8Length(unsigned char lead) {
    if (lead <= 0x7F) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    if (lead >= 0xF8 && lead <= 0xFB) return 5;
    if (lead >= 0xFC && lead <= 0xFD) return 6;
    return 1;
}

// The length of the complete character at this position, or 1 if it is ASCII or broken; at must
// lie inside the text. C3 A9 gives 2, while C3 before a quote gives 1, so the quote is looked at
// by itself in the next step and gets escaped.
size_t WQTemplateToOutput::WholeSequence(std::string_view text, size_t at) {
    const int length = Utf8Length(static_cast<unsigned char>(text[at]));
    // Only the lengths UTF-8 has, and only with all their continuation
    // bytes: a lead byte does not take an ASCII byte (a quote, a '<') with it.
    if (length < 2 || length > kMaxUtf8Length) return 1;
    const size_t n = static_cast<size_t>(length);
    if (text.size() - at < n) return 1;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 1;
    return n;
}

int WQTemplateToOutput::HtmlEscape(const char* text, const char* end, std::string* out,
                                   int level, bool escapeAmp) {
    // Level 1 escapes the markup characters; level 2 also renders line breaks and runs of blanks.
    // *out is replaced only at the end, after the whole result has been built.
    if (!text || !out || level < 1) return kBadArgument;
    // The text ends at `end` (inclusive) or at its terminating zero; a
    // multi-byte sequence is copied whole but never beyond that end.
    size_t n = end ? (end >= text ? static_cast<size_t>(end - text) + 1 : 0) : strlen(text);
    // With an explicit end the text may still stop earlier at a zero byte; strnlen finds it
    // without reading past the end.
    if (end) n = strnlen(text, n);
    std::string r;
    r.reserve(n + n / 4 + 16);
    for (size_t i = 0; i < n;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        size_t seq = WholeSequence(std::string_view(text, n), i);
        if (seq > 1) {
            r.append(text + i, seq);
            i += seq;
            continue;
        }
        if (level >= 2) {
            if (c == '\n') {
                r.append("</br>\n");
                ++i;
                continue;
            }
            // Dropped so that CR LF yields one break, from the line feed.
            if (c == '\r') {
                ++i;
                continue;
            }
            if (c == ' ') {
                // HTML collapses runs of blanks and drops those at a line start, so such a blank
                // is made non-breaking. Of two blanks between words the first becomes &nbsp; and
                // the second stays plain, which still lets the line wrap there.
                bool nextBlank = i + 1 < n && text[i + 1] == ' ';
                bool afterBreak = i > 0 && (text[i - 1] == '\n' || text[i - 1] == '\t');
                r.append(nextBlank || afterBreak ? "&nbsp;" : " ");
                ++i;
                continue;
            }
        }
        switch (c) {
            case '"': r.append("&quot;"); break;
            // A value may stand in a single-quoted attribute as well.
            case '\'': r.append("&#39;"); break;
            case '<': r.append("&lt;"); break;
            case '>': r.append("&gt;"); break;
            case '&':
                // Label texts are escaped with escapeAmp false, so an entity written in a label,
                // such as &copy;, stays an entity.
                if (escapeAmp)
                    r.append("&amp;");
                else
                    r.push_back('&');
                break;
            default: r.push_back(static_cast<char>(c)); break;
        }
        ++i;
    }
    *out = std::move(r);
    return kOk;
}

// ---- placeholders ----

int WQTemplateToOutput::PlaceholderValue(std::string_view name, std::string* value) {
    // A name beyond the engine's limit is left in the text as it stands.
    if (name.size() > kMaxPlaceholderName) return 0;
    // Returns 1 with a value, 0 to leave the placeholder as it is, or a negative code. Names with
    // this prefix go to the label list only and get a value unless an error occurs: LLSave without
    // a matching label prints "Save".
    if (startsWith(name, "LL")) {
        std::string label(name.substr(2));
        if (labels_) {
            void* v = nullptr;
            int r = labels_->Find(label.c_str(), &v);
            if (r < 0) return r;
            if (r == 1 && v) {
                const char* text = static_cast<const char*>(v);
                std::string escaped;
                if (escapeLL_) {
                    r = HtmlEscape(text, nullptr, &escaped, 1, false);
                    if (r != 0) return r;
                } else {
                    escaped = text;
                }
                // Measured after escaping, which lengthens the text. The cut position comes from
                // the UTF-8 rule so that no character is split.
                if (escaped.size() > kMaxLabelValue)
                    escaped.resize(wqUtf8CutPosition(escaped.c_str(), kMaxLabelValue));
                *value = std::move(escaped);
                return 1;
            }
        }
        *value = std::move(label);
        return 1;
    }
    if (!values_) return 0;
    std::string key(name);
    void* v = nullptr;
    int r = values_->Find(key.c_str(), &v);
    if (r < 0) return r;
    if (r == 1 && v) {
        *value = static_cast<const char*>(v);
        return 1;
    }
    return 0;
}

// Copies the text and replaces each known placeholder. With "{{" and "}}", "Hi {{a}}!" gives m =
// 3, nameBegin = 5, c = 6 and after = 8. Reading goes on in the source text, so markers inside an
// inserted value are not expanded again. *out is set only on success.
int WQTemplateToOutput::Substitute(std::string_view text, Buffer* out) {
    if (!out) return kBadArgument;
    const size_t n = text.size();
    // Keeps 4 * n plus the slack from wrapping around to a small number.
    if (n > (std::numeric_limits<size_t>::max() - kSubstituteSlack) / 4) return kNoMemory;
    Buffer b;
    int r = Grow(&b, 4 * n + kSubstituteSlack);
    if (r != 0) return r;

    const std::string_view open(openMarker_), close(closeMarker_);
    // The line break at or after the current marker. It is searched for again
    // only once a marker lies past it: a search from every marker to the end
    // of its line made a long line of many markers take quadratic time.
    size_t nl = 0;
    bool nlKnown = false;
    size_t p = 0;
    while (p < n) {
        // Without markers the text is copied as it is. An empty marker would be found at p itself
        // and the loop would not advance.
        size_t m = markerLength_ ? text.find(open, p) : std::string_view::npos;
        if (m == std::string_view::npos) {
            r = Append(&b, text.data() + p, n - p);
            if (r != 0) return r;
            break;
        }
        r = Append(&b, text.data() + p, m - p);
        if (r != 0) return r;
        size_t nameBegin = m + markerLength_;
        if (!nlKnown || (nl != std::string_view::npos && nl < nameBegin)) {
            nl = text.find('\n', nameBegin);
            nlKnown = true;
        }
        size_t lineStop = nl == std::string_view::npos ? n : nl;
        // The search is cut off at the line break, so a placeholder cannot reach over two lines.
        // The first closing marker after the opening one ends the name.
        size_t c = text.substr(0, lineStop).find(close, nameBegin);
        if (c == std::string_view::npos) {
            // No closing marker on this line: the rest of the line stays.
            size_t after = nl == std::string_view::npos ? n : nl + 1;
            r = Append(&b, text.data() + m, after - m);
            if (r != 0) return r;
            p = after;
            continue;
        }
        size_t after = c + markerLength_;
        std::string value;
        r = PlaceholderValue(text.substr(nameBegin, c - nameBegin), &value);
        if (r < 0) return r;
        if (r == 1)
            r = Append(&b, value.data(), value.size());
        else
            r = Append(&b, text.data() + m, after - m);
        if (r != 0) return r;
        p = after;
    }
    *out = std::move(b);
    return kOk;
}

// ---- forms ----

void WQTemplateToOutput::UppercaseTags(std::string* text) {
    // Raises tag and attribute names in place and leaves values alone: <a href=x.htm class="b">
    // becomes <A HREF=x.htm CLASS="b">. An unquoted value ends at a blank or '>'; inside double
    // quotes a '>' does not end the tag. The length does not change.
    if (!text) return;
    std::string& s = *text;
    const size_t n = s.size();
    bool inTag = false, inQuote = false, inValue = false;
    for (size_t i = 0; i < n;) {
        char c = s[i];
        size_t step = WholeSequence(s, i);
        if (!inTag) {
            if (c == '<') inTag = true;
        } else if (inQuote) {
            if (c == '"') inQuote = false;
        } else if (c == '>') {
            inTag = false;
            inValue = false;
        } else if (c == '"') {
            inQuote = true;
            inValue = false;
        } else if (inValue) {
            if (c == ' ') inValue = false;
        } else if (c == '=') {
            inValue = true;
        } else if (c >= 'a' && c <= 'z') {
            s[i] = static_cast<char>(c - 'a' + 'A');
        }
        i += step;
    }
}

// Finds the first attribute of this name that has a value; the comparison is case-sensitive. In
// <input name="a"> the result is begin 6 (the blank), valueBegin 13, valueEnd 14 and end 15,
// behind the quote. *found is left alone when there is no match.
bool WQTemplateToOutput::FindAttribute(std::string_view tag, const char* name, Attribute* found) {
    if (!name || !*name || !found) return false;
    const std::string_view wanted(name);
    const size_t limit = tagLimit(tag);
    // The attributes are read one after the other from the tag's name on, so
    // that a quoted value (user text, say "see name=x") is never taken for
    // attributes of the tag.
    size_t p = 0;
    // Steps over the tag's own name. A text that does not begin with '<' is read as attributes
    // from its first byte.
    if (!tag.empty() && tag[0] == '<')
        while (p < limit && tag[p] != ' ') ++p;
    while (p < limit) {
        while (p < limit && tag[p] == ' ') ++p;
        if (p >= limit) break;
        if (tag[p] == '"' || tag[p] == '\'') {
            // A quoted text where a name would stand is stepped over whole.
            size_t q = tag.find(tag[p], p + 1);
            p = (q == std::string_view::npos || q >= limit) ? limit : q + 1;
            continue;
        }
        Attribute a;
        a.begin = p == 0 ? 0 : p - 1;
        size_t e = p;
        while (e < limit && tag[e] != ' ' && tag[e] != '=') ++e;
        const bool match = tag.substr(p, e - p) == wanted;
        // The '=' has to follow the name directly; otherwise the name counts as a flag and is not
        // reported, even if it is the wanted one.
        if (e >= limit || tag[e] != '=') {
            // A name without a value ("checked").
            p = e;
            continue;
        }
        size_t v = e + 1;
        if (v < limit && (tag[v] == '"' || tag[v] == '\'')) {
            a.quoted = true;
            a.valueBegin = v + 1;
            size_t q = tag.find(tag[v], v + 1);
            // An unclosed quote makes the value run to the end of the tag.
            if (q == std::string_view::npos || q >= limit) {
                a.valueEnd = limit;
                a.end = limit;
            } else {
                a.valueEnd = q;
                a.end = q + 1;
            }
        } else {
            a.valueBegin = v > limit ? limit : v;
            size_t u = a.valueBegin;
            while (u < limit && tag[u] != ' ') ++u;
            a.valueEnd = u;
            a.end = u;
        }
        if (match) {
            *found = a;
            return true;
        }
        // Going on behind the whole value is what keeps text inside quotes from being read as
        // attributes.
        p = a.end;
    }
    return false;
}

// Uses the attribute's text as the key into the value list: name="city" yields the value stored
// under city. Returns 1 if found, 0 if the attribute or the entry is absent, and a negative code
// if the lookup fails.
int WQTemplateToOutput::AttributeValueFromList(std::string_view tag, const char* name,
                                               std::string* value) {
    if (!value) return kBadArgument;
    Attribute a;
    if (!FindAttribute(tag, name, &a)) return 0;
    size_t len = a.valueEnd - a.valueBegin;
    // An attribute value beyond the engine's limit has no list value.
    if (len > kMaxAttributeValue || !values_) return 0;
    std::string key(tag.substr(a.valueBegin, len));
    void* v = nullptr;
    int r = values_->Find(key.c_str(), &v);
    if (r < 0) return r;
    if (r == 1 && v) {
        *value = static_cast<const char*>(v);
        return 1;
    }
    return 0;
}

// The list value stored under the form's name becomes its action, replacing an existing one or
// going in right behind "<form". A form without an entry is copied unchanged.
int WQTemplateToOutput::OnForm(std::string_view tag, std::string* out) {
    std::string value;
    int r = AttributeValueFromList(tag, "name", &value);
    if (r < 0) return r;
    if (r == 0) {
        out->append(tag);
        return kOk;
    }
    Attribute a;
    if (FindAttribute(tag, "action", &a) && a.begin > 0)
        out->append(withValue(tag, a, value));
    else
        out->append(withInserted(tag, "<form", "action", value));
    return kOk;
}

int WQTemplateToOutput::OnInput(std::string_view tag, std::string* out) {
    std::string value;
    int r = AttributeValueFromList(tag, "name", &value);
    if (r < 0) return r;
    if (r == 0) {
        out->append(tag);
        return kOk;
    }
    Attribute a;
    std::string_view type;
    // type is a view into the tag and not into a, so a can be reused by the searches below.
    // Without the attribute it stays empty and the input is treated like a text field.
    if (FindAttribute(tag, "type", &a)) type = tag.substr(a.valueBegin, a.valueEnd - a.valueBegin);
    if (type == "checkbox") {
        // Exactly "1" checks the box. A different value also takes away a checked that the
        // template had set; the template's state survives only when the list has no entry.
        out->append(withFlag(tag, "<input", "checked", " checked", value == "1"));
    } else if (type == "radio") {
        // Radio buttons of a group share one name and therefore one list value; the one whose own
        // value equals it is checked and the others lose the flag.
        bool same = FindAttribute(tag, "value", &a) &&
                    tag.substr(a.valueBegin, a.valueEnd - a.valueBegin) == value;
        out->append(withFlag(tag, "<input", "checked", " checked", same));
    } else if (FindAttribute(tag, "value", &a) && a.begin > 0) {
        out->append(withValue(tag, a, value));
    } else {
        out->append(withInserted(tag, "<input", "value", value));
    }
    return kOk;
}

// Copies the tag unchanged and remembers which value the options that follow have to match.
// Without an entry in the list the default name stands in, which OnOption() takes as the sign to
// keep the template's own selection.
int WQTemplateToOutput::OnSelect(std::string_view tag, std::string* out) {
    out->append(tag);
    std::string value;
    int r = AttributeValueFromList(tag, "name", &value);
    if (r < 0) return r;
    currentSelect_ = r == 1 ? value : defaultSelect_;
    optionMatched_ = false;
    return kOk;
}

int WQTemplateToOutput::OnOption(std::string_view tag, std::string* out) {
    Attribute a;
    bool hasValue = FindAttribute(tag, "value", &a);
    // Only the first matching option of a select is selected; the emptied
    // list value must not then match a later option with an empty value.
    if (!optionMatched_ && hasValue &&
        tag.substr(a.valueBegin, a.valueEnd - a.valueBegin) == currentSelect_) {
        // With list value 2 and options 1 (preset selected), 2 and 3, option 1 loses the flag in
        // the last branch, option 2 gains it here, and option 3 is left without one.
        out->append(withFlag(tag, "<option", "selected", " selected=\"selected\"", true));
        // Once emptied, the value differs from a non-empty default, so later options go to the
        // last branch and a preset selected is removed from them.
        currentSelect_.clear();
        optionMatched_ = true;
    } else if (equalsNoCase(currentSelect_, defaultSelect_)) {
        out->append(tag);
    } else {
        out->append(withFlag(tag, "<option", "selected", "", false));
    }
    return kOk;
}

int WQTemplateToOutput::OnTextarea(std::string_view tag, std::string* out, bool* filled) {
    *filled = false;
    out->append(tag);
    std::string value;
    int r = AttributeValueFromList(tag, "name", &value);
    if (r < 0) return r;
    if (r == 1) {
        // HTML ignores a line break directly after the opening tag; with this one in place, a line
        // break that begins the value itself is still shown.
        out->push_back('\n');
        out->append(value);
        *filled = true;
    }
    return kOk;
}

namespace {

// The first "</textarea>" at or after a filled textarea, searched for again
// only once the text has moved past the one found (as with the line breaks of
// Substitute: many open textareas made the search quadratic).
class TextareaEnd {
public:
    // Keeps a view only, so the text has to outlive the object and stay unchanged.
    explicit TextareaEnd(std::string_view text) : text_(text) {}
    // Where the content of a textarea filled at `from` ends; npos when no
    // closing tag follows.
    size_t After(size_t from) {
        // Calls must come with a from that does not decrease, or the remembered position could
        // skip an earlier closing tag. Under that rule npos is final: if nothing follows one
        // position, nothing follows a later one.
        if (!known_ || (end_ != std::string_view::npos && end_ < from)) {
            end_ = text_.find("</textarea>", from);
            known_ = true;
        }
        return end_;
    }

private:
    std::string_view text_;
    size_t end_ = 0;
    bool known_ = false;
};

// The tag that begins at lt: up to its ">" (included), or up to the end of
// the line or text when it is not closed.
std::string_view tagAt(std::string_view text, size_t lt) {
    // An unclosed tag stops before the line break, so "<b\nx" gives "<b". The result holds at
    // least the '<', which keeps the loop in FillForm() moving.
    size_t stop = lt + 1;
    while (stop < text.size() && text[stop] != '>' && text[stop] != '\n') ++stop;
    size_t tagEnd = (stop < text.size() && text[stop] == '>') ? stop + 1 : stop;
    return text.substr(lt, tagEnd - lt);
}

}  // namespace

// Placeholders are replaced first, so an attribute, even the name used as list key, may come from
// one. Values put in by the tag handlers come later and are not searched for placeholders. *out is
// assigned only when everything has succeeded.
int WQTemplateToOutput::FillForm(std::string_view text, std::string* out) {
    if (!out) return kBadArgument;
    Buffer substituted;
    int r = Substitute(text, &substituted);
    if (r != 0) return r;
    std::string s(substituted.Text(), substituted.length);
    // Releases the working buffer, at least four times the template text, before the output string
    // is reserved.
    substituted = Buffer{};
    if (!keepCase_) UppercaseTags(&s);

    // Starts each run afresh, so a select from an earlier Output() does not affect options that
    // stand before the first select here.
    currentSelect_ = defaultSelect_;
    optionMatched_ = false;
    std::string o;
    o.reserve(2 * s.size());
    // The view and the tags cut from it point into s, which must not be changed from here on.
    const std::string_view sv(s);
    TextareaEnd textareaEnd(sv);
    size_t i = 0;
    while (i < sv.size()) {
        size_t lt = sv.find('<', i);
        if (lt == std::string_view::npos) {
            o.append(sv.substr(i));
            break;
        }
        o.append(sv.substr(i, lt - i));
        std::string_view tag = tagAt(sv, lt);
        i = lt + tag.size();
        bool filled = false;
        r = FillTag(tag, &o, &filled);
        if (r != 0) return r;
        // The former content of a filled textarea gives way to the list
        // value; without a closing tag nothing is dropped.
        if (filled) {
            size_t end = textareaEnd.After(i);
            // Continues at the closing tag, not behind it, so that it is copied to the output like
            // other text.
            if (end != std::string_view::npos) i = end;
        }
    }
    *out = std::move(o);
    return kOk;
}

// The prefixes are lower case and compared exactly: tags already raised by UppercaseTags() match
// none of them and are copied. The blank in the first three leaves out tags without attributes,
// while <option> is handled even when bare, since it may need its selected flag changed.
int WQTemplateToOutput::FillTag(std::string_view tag, std::string* out, bool* filledTextarea) {
    if (startsWith(tag, "<form ")) return OnForm(tag, out);
    if (startsWith(tag, "<input ")) return OnInput(tag, out);
    if (startsWith(tag, "<select ")) return OnSelect(tag, out);
    if (startsWith(tag, "<option")) return OnOption(tag, out);
    if (startsWith(tag, "<textarea")) return OnTextarea(tag, out, filledTextarea);
    out->append(tag);
    return 0;
}
