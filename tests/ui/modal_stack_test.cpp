// The modal dialogs an end signal ends: the innermost first, each through its own close path,
// and a dialog shown again at the same address ended again.
#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/timer.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "ui/modal_stack.h"
#include "wx_env.h"

using namespace std::chrono_literals;

namespace {

// Asks `modal` to end the dialogs above `keep` every 20 ms, as the end signal does; after
// `limit` a dialog still shown is ended from outside and counted, so a fault fails the test
// instead of hanging it.
class Ender {
public:
    Ender(ModalStack& modal, const wxDialog* keep, std::chrono::milliseconds limit = 3s)
        : modal_(modal), keep_(keep), limit_(std::chrono::steady_clock::now() + limit) {
        timer_.Bind(wxEVT_TIMER, [this](wxTimerEvent&) {
            if (std::chrono::steady_clock::now() < limit_) {
                modal_.EndInnermost(keep_);
                return;
            }
            wxDialog* top = modal_.Innermost();
            if (top && top != keep_ && top->IsModal()) {
                ++rescued;
                top->EndModal(wxID_ABORT);
            }
        });
        timer_.Start(20);
    }
    int rescued = 0;

private:
    ModalStack& modal_;
    const wxDialog* keep_;
    std::chrono::steady_clock::time_point limit_;
    wxTimer timer_;
};

// A dialog that counts the runs of its close handler, which ends it with `code`.
class ClosingDialog : public wxDialog {
public:
    ClosingDialog(wxWindow* parent, const wxString& title, int code, int& closes) : wxDialog(parent, wxID_ANY, title) {
        Bind(wxEVT_CLOSE_WINDOW, [this, code, &closes](wxCloseEvent&) {
            ++closes;
            EndModal(code);
        });
    }
};

TEST(ModalStackTest, EndsADialogShownAgainAtTheSameAddress) {
    ModalStack modal;
    Ender ender(modal, nullptr);
    int closes = 0;
    std::vector<const void*> addresses;
    std::vector<int> results;
    // One call site, twice in turn: the second dialog lies where the first one lay.
    for (int i = 0; i < 2; ++i) {
        ClosingDialog dialog(nullptr, "box " + std::to_string(i), wxID_CANCEL, closes);
        addresses.push_back(&dialog);
        results.push_back(dialog.ShowModal());
    }
    ASSERT_EQ(addresses[0], addresses[1]) << "the case needs both at one address";
    EXPECT_EQ(ender.rescued, 0) << "a dialog stayed";
    EXPECT_EQ(results, (std::vector<int>{wxID_CANCEL, wxID_CANCEL}));
    EXPECT_EQ(closes, 2) << "each ended through its close handler";
    EXPECT_EQ(modal.Innermost(), nullptr);
}

TEST(ModalStackTest, EndsTheInnermostFirstAndKeepsTheOneBelow) {
    ModalStack modal;
    int closes = 0;
    ClosingDialog keep(nullptr, "kept", wxID_OK, closes);
    std::vector<std::string> ended;
    int inner_result = 0;
    // Once `keep` runs, an outer dialog opens over it and an inner one over that.
    wxTimer opener;
    opener.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        ClosingDialog outer(&keep, "outer", wxID_CANCEL, closes);
        wxTimer inner_opener;
        inner_opener.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
            ClosingDialog inner(&outer, "inner", wxID_NO, closes);
            Ender ender(modal, &keep);
            inner_result = inner.ShowModal();
            ended.push_back("inner");
            // The outer one ends next; `keep` stays: nothing above it is left to end.
            EXPECT_TRUE(PumpUntil([&] { return !outer.IsModal(); }, 2s));
            EXPECT_EQ(ender.rescued, 0);
        });
        inner_opener.StartOnce(100);
        outer.ShowModal();
        ended.push_back("outer");
        EXPECT_FALSE(modal.EndInnermost(&keep));
        EXPECT_EQ(modal.Innermost(), &keep);
        keep.EndModal(wxID_OK);
    });
    opener.StartOnce(100);
    EXPECT_EQ(keep.ShowModal(), wxID_OK);
    EXPECT_EQ(ended, (std::vector<std::string>{"inner", "outer"}));
    EXPECT_EQ(inner_result, wxID_NO);
    EXPECT_EQ(closes, 2) << "`keep` was never closed";
}

}  // namespace
