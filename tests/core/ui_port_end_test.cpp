// The message-box port once the program's end has begun: no box opens, whoever asks for one
// (a window, a question, the lower modules' notifier from another thread); the text goes to the
// log, a question counts as No, and the next run shows boxes again.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "app/notifier.h"
#include "core/ui_port.h"
#include "test_ui.h"

namespace {

struct Ask {
    const char* name;
    std::function<bool()> ask;  // true: the question was answered Yes
    std::string logged;
};

TEST(UiPortEnd, NoBoxOpensOnceTheEndHasBegun) {
    coretest::TestUi ui;
    ui.answers = {true, true, true, true};
    EXPECT_TRUE(core::ask_question(L"Delete it?"));
    core::show_info(L"Before the end");
    ASSERT_EQ(ui.boxes.size(), 2u);

    core::begin_program_end();
    EXPECT_TRUE(core::program_ending());
    const Ask cases[] = {
        {"information box",
         [] {
             core::show_info(L"Network Error, Try again later..");
             return false;
         },
         "not shown, the program ends: Network Error, Try again later.."},
        {"question", [] { return core::ask_question(L"Exit, Are you sure?"); },
         "not asked, the program ends (No): Exit, Are you sure?"},
        {"notifier on another thread",
         [&ui] {
             std::thread([] { NotifyInfo(L"error records data!"); }).join();
             ui.run_for(std::chrono::milliseconds(50));
             return false;
         },
         "not shown, the program ends: error records data!"},
    };
    for (const Ask& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(c.ask());
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_EQ(ui.boxes.size(), 2u);
    }
    EXPECT_EQ(ui.answers.size(), 3u) << "no question was put";
}

TEST(UiPortEnd, TheNextRunShowsBoxesAgain) {
    {
        coretest::TestUi ended;
        core::begin_program_end();
        core::show_info(L"gone");
        EXPECT_TRUE(ended.boxes.empty());
    }
    coretest::TestUi ui;
    EXPECT_FALSE(core::program_ending());
    core::show_info(L"山田太郎");
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].text, L"山田太郎");
}

}  // namespace
