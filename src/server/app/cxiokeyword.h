// Keyword lists walked word by word: a text value with a cursor into its text
// and the current word. Hidden and allowed item lists separate their words by
// ","; the search words that users type (ZStrKeywordSearch) by blanks and the
// ideographic space U+3000. Setting, clearing and the emptiness test put the
// walk back at the start.
#pragma once
#include <cstddef>

#include "data/cq5string.h"

class CXioKeyword : public CXioLCString {
public:
    // The current word holds at most kWordSize - 1 bytes; longer words are cut.
    static constexpr size_t kWordSize = 1024;
    static constexpr char kListSeparator = ',';

    CXioKeyword();
    ~CXioKeyword() override;

    // Stores the text (byte limit only, no character count) and puts the
    // cursor at its start; a failure leaves value and cursor unchanged.
    int SetLen(const char* text, int length) override;
    int Set(const char* text) override;
    // True when no non-empty ","-separated word remains from the cursor; the
    // cursor is back at the start afterwards.
    bool IsEmpty() const override;
    // Empties the value; no cursor and no current word.
    void Clear() override;

    // From the cursor, the first U+3000 (E3 80 80) of the stored text, or null.
    virtual const char* FindWideSpace() const;

    // Appends "," and the word ("" and null do nothing; on an empty value just
    // the word), stored through Set; -10 when the text cannot be built.
    int AppendWord(const char* word);

    // The word walk (q5keywordNextWord): the next non-empty word, valid until
    // the next call, or null once no word remains, after which the walk
    // starts again. Without a cursor it only places the cursor at the start.
    const char* NextWord(char separator);

protected:
    static constexpr size_t kNoCursor = static_cast<size_t>(-1);

    // A walk that leaves the value's text as it is; the cursor and the word
    // are walk state, not the value.
    const char* Walk(char separator) const;
    bool HasNoWord(char separator) const;
    void ResetWalk() const { cursor_ = 0; }

    mutable size_t cursor_ = kNoCursor;   // offset into the stored text
    mutable char word_[kWordSize] = {};
};

// The next word of the keyword list, or null (see CXioKeyword::NextWord).
const char* q5keywordNextWord(CXioKeyword* keyword, char separator);

// Search words typed by a user: at most 100 characters, words separated by
// blanks or U+3000.
class ZStrKeywordSearch : public CXioKeyword {
public:
    static constexpr int kChars = 100;   // byteLimit 401
    static constexpr char kSeparator = ' ';

    ZStrKeywordSearch();
    ~ZStrKeywordSearch() override;

    // A text over 100 characters gives -6100304, value unchanged.
    int Set(const char* text) override;
    // True when no blank-separated word remains from the cursor.
    bool IsEmpty() const override;
};
