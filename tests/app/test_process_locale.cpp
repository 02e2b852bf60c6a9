#include <gtest/gtest.h>
#include <langinfo.h>

#include <clocale>
#include <cstdlib>
#include <optional>
#include <vector>
#include <string>

#include "app/process_locale.h"
#include "app/text.h"

namespace {

// The environment of a process, set for one case and put back afterwards.
class LocaleEnvironment : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* var : kVars) {
            const char* value = std::getenv(var);
            saved_.push_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(var);
        }
    }
    void TearDown() override {
        for (size_t i = 0; i < std::size(kVars); ++i) {
            if (saved_[i]) setenv(kVars[i], saved_[i]->c_str(), 1);
            else unsetenv(kVars[i]);
        }
        std::setlocale(LC_ALL, "C");
    }

    static constexpr const char* kVars[] = {"LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LANG", "LANGUAGE"};
    std::vector<std::optional<std::string>> saved_;
};

TEST_F(LocaleEnvironment, CharacterSetIsUtf8WhateverTheEnvironmentNames) {
    struct Case {
        const char* lang;          // LANG, or nullptr for none
        const char* lc_all;        // LC_ALL, or nullptr
        bool installed;            // the environment's locale exists here
        const char* messages;      // LC_MESSAGES the process then has
    };
    const Case cases[] = {
        {"zh_CN.UTF-8", nullptr, true, "zh_CN.UTF-8"},
        {"ja_JP.UTF-8", nullptr, true, "ja_JP.UTF-8"},
        {"en_US.UTF-8", nullptr, true, "en_US.UTF-8"},
        {"C.UTF-8", nullptr, true, "C.UTF-8"},
        {"C", nullptr, true, "C"},
        {nullptr, nullptr, true, "C"},
        {"zz_ZZ.UTF-8", nullptr, false, "C"},  // no such locale
        {"zz_ZZ.GB18030", nullptr, false, "C"},  // a legacy set, no such locale
        {"en_US.UTF-8", "ja_JP.UTF-8", true, "ja_JP.UTF-8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.lang ? c.lang : "(none)") << " / " << (c.lc_all ? c.lc_all : "-"));
        std::setlocale(LC_ALL, "C");
        if (c.lang) setenv("LANG", c.lang, 1); else unsetenv("LANG");
        if (c.lc_all) setenv("LC_ALL", c.lc_all, 1); else unsetenv("LC_ALL");
        const ProcessLocale locale = SetProcessLocale();
        EXPECT_EQ(locale.installed, c.installed);
        EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
        EXPECT_EQ(locale.ctype, std::setlocale(LC_CTYPE, nullptr));
        EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), c.messages);
        // The names of the subscribers survive the text conversions.
        EXPECT_EQ(AnsiToWide(WideToAnsi(L"\u5F20\u4E09 \u5C71\u7530\u592A\u90CE \U0001F600")),
                  L"\u5F20\u4E09 \u5C71\u7530\u592A\u90CE \U0001F600");
    }
}

TEST_F(LocaleEnvironment, AnInstalledCategoryIsKeptBesideOneThatIsNot) {
    setenv("LANG", "zz_ZZ.UTF-8", 1);  // no such locale
    setenv("LC_MESSAGES", "ja_JP.UTF-8", 1);
    const ProcessLocale locale = SetProcessLocale();
    EXPECT_FALSE(locale.installed);
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "ja_JP.UTF-8");
    EXPECT_STREQ(nl_langinfo(CODESET), "UTF-8");
}

}  // namespace
