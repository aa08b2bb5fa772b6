/*
 * Checks text enciphering with AES-128-CBC carried as Base64, and the making of random tokens
 * under a key that an installed function hands out. Expected values come from a fixed known
 * result, from the openssl command run in both directions, and from hand-built ciphertexts whose
 * last block the normal path would not produce. Output strings often start as "junk", so an empty
 * result proves that the call cleared them. The log target, the token key source and the Base64
 * decoder's carry are shared by the whole process, so tests that change them put them back for the
 * tests that follow.
 */
#include "util/combase64.h"
#include "util/comcipher.h"
#include "util/comlog.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scratchdir.h"

namespace fs = std::filesystem;

namespace {

// A test pass phrase, not a configured one.
const char kPass[] = "0123456789abcdef";
// An absolute path, so that the existence check and the command that runs speak of the same
// program.
const char kOpenssl[] = "/usr/bin/openssl";

// A file that cannot be opened gives an empty string, the same as an empty file. Callers that must
// tell the two apart need another sign, such as the exit status in RunOpenssl.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream's destructor flushes and closes the file on return, so another process started
// afterwards reads all of the bytes.
void WriteFile(const fs::path& p, const std::string& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Owns one scratch directory and removes the whole tree at the end of its scope, also when an
// assertion leaves a test early.
class TempDir {
public:
    TempDir() {
        path_ = qvtest::MakeScratchDir("qv_comcipher");
        // Throwing from the constructor means the destructor never runs, so remove_all is not
        // called with an empty path.
        if (path_.empty()) throw std::runtime_error("cannot make a scratch directory");
    }
    ~TempDir() {
        // The error_code form reports a failed removal without throwing; an exception leaving a
        // destructor would end the test program.
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Runs the operators' openssl command over in (bytes) and returns its
// output; the pass phrase goes through the environment, never the command
// line. Returns false when the command fails.
bool RunOpenssl(const std::string& in, bool decrypt, std::string* out) {
    // Must outlive the ReadFile below, since its destructor deletes both files.
    TempDir dir;
    fs::path inFile = dir.path() / "in", outFile = dir.path() / "out";
    WriteFile(inFile, in);
    ::setenv("QV_TEST_ENC_PASS", kPass, 1);
    // -nosalt makes the result repeatable, -md md5 fixes the digest that turns the pass phrase
    // into key and IV, and -A keeps the Base64 on one line; without it openssl breaks long output
    // into lines and the comparison fails. The paths stand in single quotes for the shell, so they
    // must hold none themselves.
    std::string cmd = std::string(kOpenssl) + " enc -aes-128-cbc -md md5 -nosalt -a -A" +
                      (decrypt ? " -d" : "") + " -pass env:QV_TEST_ENC_PASS -in '" +
                      inFile.string() + "' -out '" + outFile.string() + "' 2>/dev/null";
    int rc = std::system(cmd.c_str());
    ::unsetenv("QV_TEST_ENC_PASS");
    *out = ReadFile(outFile);
    // std::system returns a wait status, which is 0 only when the shell ran and the command ended
    // with 0.
    return rc == 0;
}

// A failure is recorded but does not stop the caller, which then goes on with whatever the call
// left in out. The text is passed as a C string, so it must not contain a zero byte.
std::string Encrypt(const char* pass, const std::string& text) {
    std::string out = "junk";
    EXPECT_EQ(comAesEncryptBase64(pass, text.c_str(), &out), 0) << text;
    return out;
}

std::string Decrypt(const char* pass, const std::string& text) {
    std::string out = "junk";
    EXPECT_EQ(comAesDecryptBase64(pass, text.c_str(), &out), 0) << text;
    return out;
}

// Base64 of raw AES-128-CBC blocks under kPass, enciphered without padding,
// so a test can hand the decipher a last block of its choice.
std::string RawCipherBase64(const std::string& blocks) {
    unsigned char key[16], iv[16];
    // MD5, no salt and one round, the same derivation as the openssl command above, so these
    // blocks open under kPass. The 16 is the length of kPass without its ending zero.
    EXPECT_GT(EVP_BytesToKey(EVP_aes_128_cbc(), EVP_md5(), nullptr,
                             reinterpret_cast<const unsigned char*>(kPass), 16, 1, key, iv),
              0);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // One block more than the input, because EVP_EncryptUpdate may need room beyond the input
    // length.
    std::vector<unsigned char> c(blocks.size() + 16);
    int n1 = 0, n2 = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_128_cbc(), nullptr, key, iv);
    // Set after the init call, which sets up the context. With padding off the input must be a
    // multiple of 16 bytes, or the final call fails.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, c.data(), &n1, reinterpret_cast<const unsigned char*>(blocks.data()),
                      static_cast<int>(blocks.size()));
    EVP_EncryptFinal_ex(ctx, c.data() + n1, &n2);
    EVP_CIPHER_CTX_free(ctx);
    std::vector<char> b64(comBase64EncodedSize(n1 + n2));
    comBase64Encode(n1 + n2, c.data(), b64.data());
    // Read back as a C string, so this relies on the encoder ending its output with a zero.
    return b64.data();
}

// Lengths lie on both sides of the 16-byte block edge, where the padding changes from 1 byte to a
// whole block.
std::vector<std::string> SampleTexts() {
    return {"",
            "hello",
            "0123456789abcde",        // 15 bytes: one block
            "0123456789abcdef",       // 16 bytes: a whole padding block follows
            "0123456789abcdef0",      // 17 bytes
            "p@ss w0rd!\"'$`\\;|&<>",  // shell and quoting characters
            "\xE3\x83\x91\xE3\x82\xB9\xE3\x83\xAF\xE3\x83\xBC\xE3\x83\x89",  // UTF-8
            std::string(255, 'x'),
            std::string(1000, 'y')};
}

TEST(ComCipher, KnownStoredFormOfHello) {
    // A fixed value catches a change of key derivation or mode that a round trip would miss, as
    // both directions would change together.
    EXPECT_EQ(Encrypt(kPass, "hello"), "SFvnxy3rXNF/E5spH3r6iD==");
    EXPECT_EQ(Decrypt(kPass, "SFvnxy3rXNF/E5spH3r6iD=="), "hello");
}

TEST(ComCipher, MatchesTheOpensslCommand) {
    if (!fs::exists(kOpenssl)) GTEST_SKIP() << kOpenssl << " is missing: cross-check skipped";
    for (const std::string& text : SampleTexts()) {
        std::string theirs;
        ASSERT_TRUE(RunOpenssl(text, false, &theirs)) << text;
        std::string ours = Encrypt(kPass, text);
        EXPECT_EQ(ours, theirs) << "[" << text << "]";
        // And openssl reads what we wrote.
        std::string back;
        ASSERT_TRUE(RunOpenssl(ours, true, &back)) << text;
        EXPECT_EQ(back, text);
    }
    std::string hello;
    ASSERT_TRUE(RunOpenssl("hello", false, &hello));
    EXPECT_EQ(hello, "SFvnxy3rXNF/E5spH3r6iD==");
}

TEST(ComCipher, RoundTripsAndLengths) {
    for (size_t len = 0; len <= 70; ++len) {
        std::string text;
        // Gives codes 33 to 122, so a zero byte never cuts the text short: i = 12 gives 33 + 84 =
        // 117, and i = 13 wraps to 33 + 1 = 34.
        for (size_t i = 0; i < len; ++i) text.push_back(static_cast<char>('!' + (i * 7) % 90));
        std::string enc = Encrypt(kPass, text);
        // PKCS#7 always adds 1 to 16 bytes.
        size_t cipherLen = 16 * (len / 16 + 1);
        // For 16 bytes of text the ciphertext is 32 bytes, and (32 + 2) / 3 * 4 = 44 characters.
        EXPECT_EQ(enc.size(), (cipherLen + 2) / 3 * 4) << len;
        EXPECT_EQ(Decrypt(kPass, enc), text) << len;
        EXPECT_EQ(Encrypt(kPass, text), enc) << "same text, same pass phrase, same result";
    }
    for (const std::string& text : SampleTexts()) EXPECT_EQ(Decrypt(kPass, Encrypt(kPass, text)), text);
}

TEST(ComCipher, EmptyTextIsOneBlock) {
    std::string enc = Encrypt(kPass, "");
    EXPECT_EQ(enc.size(), 24u);
    // 16 bytes are five groups of three and one byte over, and a single byte left over is written
    // with "==".
    EXPECT_EQ(enc.substr(22), "==");
    EXPECT_EQ(Decrypt(kPass, enc), "");
}

TEST(ComCipher, PaddedFormOfTwoBlocksHas43Characters) {
    std::string enc = Encrypt(kPass, "0123456789ABCDEF");
    ASSERT_EQ(enc.size(), 44u);
    // 32 bytes leave two over after ten groups of three, so just one "=" is cut: 44 characters
    // become 43.
    std::string stored = enc.substr(0, enc.find_last_not_of('=') + 1);
    EXPECT_EQ(stored.size(), 43u);
    std::string out;
    EXPECT_EQ(comAesDecryptPadded(kPass, stored.c_str(), &out), 0);
    EXPECT_EQ(out, "0123456789ABCDEF");
    // One block ("==" cut) and three blocks (nothing cut) come back as well.
    for (const std::string text : {"hello", "0123456789abcdef0123456789abcdef01234567"}) {
        // "hello" keeps 22 of its 24 characters. The 40-byte text is padded to 48 bytes, which
        // fill 64 characters exactly and carry no "=".
        std::string e = Encrypt(kPass, text);
        e.erase(e.find_last_not_of('=') + 1);
        EXPECT_EQ(comAesDecryptPadded(kPass, e.c_str(), &out), 0) << text;
        EXPECT_EQ(out, text);
    }
}

TEST(ComCipher, PaddedEmptyOrNullIsEmpty) {
    std::string out = "junk";
    // An empty stored form counts as an empty text here, whereas comAesDecryptBase64 answers -200
    // for one.
    EXPECT_EQ(comAesDecryptPadded(kPass, "", &out), 0);
    EXPECT_EQ(out, "");
    out = "junk";
    EXPECT_EQ(comAesDecryptPadded(kPass, nullptr, &out), 0);
    EXPECT_EQ(out, "");
}

// Sends the common log to a file of its own for one test, so the test can read what the cipher
// functions wrote.
class ComCipherLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The old target is saved before the new one replaces it. TearDown runs before dir_ is
        // destroyed, so the log never points into a deleted directory.
        savedOn_ = comLogIsOn();
        savedPath_ = comLogGetPath();
        logPath_ = dir_.path() / "com.txt";
        comLogSetTarget(true, logPath_.string().c_str());
    }
    void TearDown() override { comLogSetTarget(savedOn_, savedPath_.c_str()); }
    std::string Log() const { return ReadFile(logPath_); }

    TempDir dir_;
    fs::path logPath_;
    bool savedOn_ = false;
    std::string savedPath_;
};

TEST_F(ComCipherLog, WrongLengthPassPhrasesFail) {
    // 15, 17, 0 and 32 bytes: one off on either side, nothing, and a length that another AES key
    // size would accept.
    const char* wrong[] = {"0123456789abcde", "0123456789abcdef0", "", "0123456789abcdef0123456789abcdef"};
    std::string enc = Encrypt(kPass, "hello");
    for (const char* pass : wrong) {
        std::string out = "junk";
        EXPECT_EQ(comAesEncryptBase64(pass, "hello", &out), -1) << pass;
        EXPECT_EQ(out, "");
        out = "junk";
        EXPECT_EQ(comAesDecryptBase64(pass, enc.c_str(), &out), -1) << pass;
        EXPECT_EQ(out, "");
        EXPECT_EQ(comAesDecryptPadded(pass, "SFehvp2sQPT/N5lhC1k8rA", &out), -1) << pass;
    }
    std::string log = Log();
    EXPECT_NE(log.find("key length must be 16"), std::string::npos) << log;
    for (const char* pass : wrong) {
        // An empty string is found in every string, so searching for it would fail whatever the
        // log holds.
        if (pass[0] != '\0') {
            EXPECT_EQ(log.find(pass), std::string::npos) << "pass phrase in the log";
        }
    }
    EXPECT_EQ(log.find("hello"), std::string::npos);
}

TEST(ComCipher, NullArguments) {
    std::string out;
    EXPECT_EQ(comAesEncryptBase64(nullptr, "x", &out), -1);
    EXPECT_EQ(comAesEncryptBase64(kPass, nullptr, &out), -1);
    EXPECT_EQ(comAesEncryptBase64(kPass, "x", nullptr), -1);
    EXPECT_EQ(comAesDecryptBase64(nullptr, "QUJD", &out), -1);
    EXPECT_EQ(comAesDecryptBase64(kPass, nullptr, &out), -1);
    EXPECT_EQ(comAesDecryptBase64(kPass, "QUJD", nullptr), -1);
}

TEST(ComCipher, NothingToDecodeIs200) {
    // The fourth input has a valid text behind a newline and still gives -200, so leading white
    // space is not skipped. "SFe" is one character short of a group of four.
    for (const char* text : {"", "   ", "\t", "\nSFvnxy3rXNF/E5spH3r6iD==", "SFe"}) {
        std::string out = "junk";
        EXPECT_EQ(comAesDecryptBase64(kPass, text, &out), -200) << text;
        EXPECT_EQ(out, "");
    }
}

TEST(ComCipher, BrokenPaddingFails) {
    const std::string body = "0123456789abcdef";
    // A valid last block ends in a byte n from 1 to 16, repeated n times. The fourth case ends in
    // 4, but one of the four bytes it claims is 3.
    const std::string cases[] = {
        RawCipherBase64(body + std::string(16, '\0')),            // pad byte 0
        RawCipherBase64(body + std::string(15, 'a') + '\x11'),    // pad byte 17
        RawCipherBase64(body + std::string(14, 'a') + "\x01\x02"),  // 2 expected, 1 found
        RawCipherBase64(std::string(12, 'a') + "\x04\x04\x03\x04"),
    };
    for (const std::string& enc : cases) {
        std::string out = "junk";
        EXPECT_EQ(comAesDecryptBase64(kPass, enc.c_str(), &out), -1) << enc;
        EXPECT_EQ(out, "") << "no part of a broken text is handed back";
    }
    // A well-padded raw text goes through, so the cases above fail for their padding.
    std::string good = RawCipherBase64(body + std::string(16, '\x10'));
    EXPECT_EQ(Decrypt(kPass, good), body);
}

TEST(ComCipher, DamagedOrWronglyKeyedTextFails) {
    std::string out;
    // Not a whole number of blocks.
    EXPECT_EQ(comAesDecryptBase64(kPass, "QUJDREVG", &out), -1);
    // A changed last block spoils the padding.
    std::string enc = Encrypt(kPass, "hello");
    // Picks a letter that differs from the present one, so the text surely changes. Index 20 lies
    // before the "==" at 22 and 23. Key and text are fixed, so the result is the same on each run.
    enc[20] = enc[20] == 'A' ? 'B' : 'A';
    EXPECT_EQ(comAesDecryptBase64(kPass, enc.c_str(), &out), -1);
    EXPECT_EQ(out, "");
    // This wrong pass phrase leaves a broken padding for "hello".
    EXPECT_EQ(comAesDecryptBase64("fedcba9876543210", "SFvnxy3rXNF/E5spH3r6iD==", &out), -1);
}

TEST(ComCipher, DecoderCarryIsClearedAroundDeciphering) {
    // A partial group left by a direct caller does not spoil the text.
    unsigned char buf[16];
    comBase64ClearCarry();
    // Three characters complete no group, so nothing is written and they stay in the decoder's
    // carry for the next call.
    EXPECT_EQ(comBase64Decode(3, "QUJ", buf), 0);
    EXPECT_EQ(Decrypt(kPass, "SFvnxy3rXNF/E5spH3r6iD=="), "hello");
    // A 48-byte ciphertext with "==" appended leaves "==" behind in the
    // decoder; it must not reach the next direct caller.
    std::string e = Encrypt(kPass, "0123456789abcdef0123456789abcdef01234567");
    ASSERT_EQ(e.find('='), std::string::npos);
    std::string out;
    ASSERT_EQ(comAesDecryptPadded(kPass, e.c_str(), &out), 0);
    // With a leftover "==" in the carry this group would not decode to exactly "ABC".
    EXPECT_EQ(comBase64Decode(4, "QUJD", buf), 3);
    EXPECT_STREQ(reinterpret_cast<char*>(buf), "ABC");
    comBase64ClearCarry();
}

// Key sources are plain functions returning a C string; these give 16, 15 and 17 bytes and no key
// at all.
const char* TokenKey16() { return "fedcba9876543210"; }
const char* TokenKey15() { return "fedcba987654321"; }
const char* TokenKey17() { return "fedcba98765432100"; }
const char* TokenKeyNone() { return nullptr; }

// "=" is not in the list, so a token with padding left on fails. An empty string passes, which is
// why the callers check the size as well.
bool IsBase64Alphabet(const std::string& s) {
    return s.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/") ==
           std::string::npos;
}

TEST(ComMakeRandomHash, MakesDistinct43CharacterTokens) {
    comSetTokenHmacKeySource(TokenKey16);
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string out;
        // The text is the same in each round, so 50 different results must come from the random
        // part. 43 characters are what 32 bytes give once their single "=" is cut.
        ASSERT_EQ(comMakeRandomHash("bot00000000120240101000000", &out), 0);
        EXPECT_EQ(out.size(), 43u);
        EXPECT_TRUE(IsBase64Alphabet(out)) << out;
        seen.insert(out);
    }
    EXPECT_EQ(seen.size(), 50u);
    std::string out;
    EXPECT_EQ(comMakeRandomHash("", &out), 0);
    EXPECT_EQ(out.size(), 43u);
    comSetTokenHmacKeySource(nullptr);
}

TEST(ComMakeRandomHash, FailsWithoutAUsableKey) {
    struct Case {
        ComSecretSource source;
        const char* name;
    };
    const Case cases[] = {{nullptr, "no source"}, {TokenKeyNone, "no key"},
                          {TokenKey15, "15 bytes"}, {TokenKey17, "17 bytes"}};
    for (const Case& c : cases) {
        comSetTokenHmacKeySource(c.source);
        std::string out = "junk";
        EXPECT_EQ(comMakeRandomHash("text", &out), -1) << c.name;
        EXPECT_EQ(out, "") << c.name;
    }
    comSetTokenHmacKeySource(nullptr);
}

TEST(ComMakeRandomHash, NullArgumentsAre9) {
    // A usable key is installed, so -9 can only come from the null argument and not from the key
    // check.
    comSetTokenHmacKeySource(TokenKey16);
    std::string out;
    EXPECT_EQ(comMakeRandomHash(nullptr, &out), -9);
    EXPECT_EQ(comMakeRandomHash("text", nullptr), -9);
    comSetTokenHmacKeySource(nullptr);
}

}  // namespace
