#include "platform/penv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

const char kName[] = "QV_PENV_TEST";

class PEnvTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv(kName); }
};

// A set variable gives its value, an empty one included; an unset one, and a
// name that no variable can have, give false and a cleared text.
TEST_F(PEnvTest, ReadsWhatIsSetAndNothingElse) {
    struct Case {
        const char* what;
        const char* name;
        const char* set;  // the value put first, nullptr to leave it unset
        bool found;
        const char* value;
    } cases[] = {
        {"a value", kName, "192.168.1.7", true, "192.168.1.7"},
        {"an empty value", kName, "", true, ""},
        {"not set", kName, nullptr, false, ""},
        {"no name", nullptr, nullptr, false, ""},
        {"an empty name", "", nullptr, false, ""},
        {"a name with '='", "QV_PENV_TEST=x", nullptr, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        unsetenv(kName);
        if (c.set) {
            ASSERT_EQ(setenv(kName, c.set, 1), 0);
        }
        std::string out = "left over";
        EXPECT_EQ(platform::GetEnv(c.name, &out), c.found);
        EXPECT_EQ(out, c.value);
    }
}

// The value is a copy: changing the environment afterwards leaves it alone.
TEST_F(PEnvTest, GivesACopy) {
    ASSERT_EQ(setenv(kName, "first", 1), 0);
    std::string out;
    ASSERT_TRUE(platform::GetEnv(kName, &out));
    ASSERT_EQ(setenv(kName, "second and longer", 1), 0);
    EXPECT_EQ(out, "first");
}

}  // namespace
