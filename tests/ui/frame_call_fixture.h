// The main window of a registered subscriber (8613800000001) under test: the real start-up,
// stack and database, the local service, and a stack agent registered there as the far side
// (8613800000002, which answers calls with 180 and 200). The window is initialised and shown.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agent_driver.h"
#include "core_fixture.h"
#include "local_service.h"
#include "temp_dir.h"
#include "ui/frame_window.h"
#include "ui/ui_port_wx.h"

class FrameCallTest : public ::testing::Test {
protected:
    // The language of the window: 0 English, 1 simplified Chinese.
    virtual int language() const { return 0; }

    void SetUp() override;
    void TearDown() override;

    // The far side calls the window's subscriber; a fatal failure when its stack refuses.
    void CallFromFar();

    WxDispatcher dispatcher_;
    WxMessageBoxes boxes_;
    coretest::RecordingView login_view_;
    coretest::ProgramDir dir_;
    bxp_test::temp_dir service_dir_;
    std::unique_ptr<bxp_test::local_service> service_;
    std::string server_;
    std::unique_ptr<bxp_test::agent_process> far_;
    bx_frame* frame_ = nullptr;
};
