// The login window under Xvfb, driven through wx events, with the real core, stack and local
// service. Each case ends with the stack destroyed and the program's process-wide state reset.
#include <gtest/gtest.h>
#include <unistd.h>
#include <webkit2/webkit2.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/eventfilter.h>
#include <wx/timer.h>

#include <filesystem>
#include <memory>

#include "app/records.h"
#include "child_process.h"
#include "core/error_exit.h"
#include "core/texts.h"
#include "core/ui_port.h"
#include "core_fixture.h"
#include "service_process.h"
#include "slow_http_server.h"
#include "sockets.h"
#include "text_fit.h"
#include "sipua/sipua.h"
#include "ui/browser.h"
#include "ui/login_window.h"
#include "ui/skin.h"
#include "ui/skin_button.h"
#include "ui/ui_port_wx.h"
#include "ui/web_view.h"
#include "webclient/http_get.h"
#include "wx_env.h"

using namespace coretest;

namespace {

// Sees every paint event of one window before its handlers do.
class PaintCounter : public wxEventFilter {
public:
    PaintCounter(wxWindow* window, std::function<void()> on_paint) : window_(window), on_paint_(std::move(on_paint)) {
        wxEvtHandler::AddFilter(this);
    }
    ~PaintCounter() override { wxEvtHandler::RemoveFilter(this); }
    int FilterEvent(wxEvent& e) override {
        if (e.GetEventType() == wxEVT_PAINT && e.GetEventObject() == window_) on_paint_();
        return Event_Skip;
    }

private:
    wxWindow* window_;
    std::function<void()> on_paint_;
};

class LoginWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetUserLocale();
        core::set_exit_hook([this](int code) { exit_code_ = code; });
        core::set_ui_port(&dispatcher_, &boxes_);
        SetBrowserOpener([this](const wxString& url) {
            opened_.push_back(url);
            return true;
        });
        AnsweredBoxes().clear();
        ASSERT_TRUE(InstallSkinSE(std::string(BXP_PROGRAM_DIR) + "/skin", "default", 0, 0));
    }
    void TearDown() override {
        if (window_) {
            window_->Logic().on_cancel();
            window_->Destroy();
            window_ = nullptr;
            Pump(std::chrono::milliseconds(20));
        }
        sipua::destroy();
        SetBrowserOpener({});
        core::set_ui_port(nullptr, nullptr);
        core::set_exit_hook({});
        UnstallSkinSE();
        ResetProgramState();
    }

    // The window on a program folder of its own, its portal at `portal_url`; the start-up has not
    // run yet.
    void Prepare(const std::string& portal_url, const std::string& sip_host, const std::string& probe_password) {
        dir_.write_deployment({{"portal_url", portal_url},
                               {"sip_host_1", sip_host},
                               {"sip_host_2", sip_host},
                               {"probe_password", probe_password},
                               {"web_port", std::to_string(service_ ? service_->web_port() : bxp_test::free_tcp_port())}});
        dir_.create_database_on_free_ports();
        std::filesystem::copy_file(std::string(BXP_SOURCE_DIR) + "/resources/ads.html",
                                   dir_.file("ads.html"));
        window_ = new bx_login;
    }
    core::StartupResult RunStartup() {
        core::StartupOptions options;
        options.program_dir = dir_.path();
        return window_->OnInitDialog(options);
    }

    // Starts a service with the servers given, then the window on a program folder of its own.
    void Start(const std::vector<ServiceServer>& servers) {
        ServiceSpec spec;
        spec.servers = servers;
        spec.users = {{"8613800000001", "right-pw"}};
        service_ = std::make_unique<ServiceProcess>(spec);
        ASSERT_TRUE(service_->running()) << service_->error();
        Prepare(service_->portal_url(), servers[0].host, spec.probe_password);
        ASSERT_EQ(RunStartup(), core::StartupResult::Ready);
        window_->Show();
        Pump(std::chrono::milliseconds(50));
    }

    // The test's SIP server hosts: loopback addresses whose port 5070 is free.
    const std::string& Host(size_t i) {
        if (hosts_.empty()) hosts_ = bxp_test::free_loopback_hosts(5070, 3);
        return hosts_.at(i);
    }

    template <typename T>
    T* Control(int id) {
        T* c = dynamic_cast<T*>(window_->FindWindow(id));
        EXPECT_NE(c, nullptr) << id;
        return c;
    }
    wxString Status() { return Control<wxStaticText>(IDC_LOGIN_STATUS)->GetLabel(); }

    // Types into an edit as the user does: text events, then the value.
    void Type(int id, const wxString& text) {
        wxTextCtrl* edit = Control<wxTextCtrl>(id);
        edit->SetFocus();
        edit->SetValue(text);
    }
    void PressLogin() {
        SkinButton* b = Control<SkinButton>(IDC_LOGIN_BUTTON);
        wxCommandEvent click(wxEVT_BUTTON, b->GetId());
        click.SetEventObject(b);
        b->ProcessWindowEvent(click);
    }

    WxDispatcher dispatcher_;
    WxMessageBoxes boxes_;
    ProgramDir dir_;
    std::unique_ptr<ServiceProcess> service_;
    bx_login* window_ = nullptr;
    std::vector<wxString> opened_;
    std::vector<std::string> hosts_;
    int exit_code_ = -1;
};

}  // namespace

TEST_F(LoginWindowTest, WrongPasswordShowsTheRefusalAndAllowsAnotherTry) {
    Start({{Host(0), "Line A"}});
    EXPECT_EQ(Status(), "");
    Type(IDC_LOGIN_NUMBER, "13800000001");
    Type(IDC_LOGIN_PASSWORD, "wrong-pw");
    PressLogin();
    const wxString refused = core::localized(core::Text::StatusRefused, 0);
    ASSERT_TRUE(PumpUntil([&] { return Status() == refused; })) << Status();
    EXPECT_TRUE(Control<SkinButton>(IDC_LOGIN_BUTTON)->IsEnabled());
    EXPECT_TRUE(window_->IsShown());
    EXPECT_FALSE(window_->EndedOk());
    EXPECT_EQ(acc_table[0].acc_id, -1);
}

TEST_F(LoginWindowTest, RightPasswordProbesPicksTheFastestRegistersAndEndsWithOk) {
    // The second server answers at once, the others a second and more later.
    Start({{Host(0), "Line A", 2200}, {Host(1), "Line B", 0}, {Host(2), "Line C", 1200}});
    Type(IDC_LOGIN_NUMBER, "13800000001");
    Type(IDC_LOGIN_PASSWORD, "right-pw");
    // Enter in the password field presses the default button.
    wxCommandEvent enter(wxEVT_TEXT_ENTER, IDC_LOGIN_PASSWORD);
    enter.SetEventObject(Control<wxTextCtrl>(IDC_LOGIN_PASSWORD));
    Control<wxTextCtrl>(IDC_LOGIN_PASSWORD)->ProcessWindowEvent(enter);

    const wxString probing = core::localized(core::Text::StatusProbing, 0);
    ASSERT_TRUE(PumpUntil([&] { return Status() == probing || window_->EndedOk(); }, std::chrono::seconds(10)))
        << Status();
    EXPECT_FALSE(Control<SkinButton>(IDC_LOGIN_BUTTON)->IsEnabled());
    ASSERT_TRUE(PumpUntil([&] { return window_->EndedOk(); }, std::chrono::seconds(20))) << Status();
    EXPECT_EQ(Status(), core::localized(core::Text::StatusDetected, 0));
    EXPECT_FALSE(window_->IsShown());
    EXPECT_EQ(window_->GetReturnCode(), wxID_OK);
    EXPECT_EQ(std::string(cur_server_host), Host(1));
    EXPECT_EQ(std::string(acc_table[0].reg_srv), Host(1) + ":5070");
    EXPECT_STREQ(acc_table[0].auth_user, "8613800000001");
    EXPECT_GE(acc_table[0].acc_id, 0);
    ASSERT_TRUE(PumpUntil([] { return acc_table[0].is_online != 0; }, std::chrono::seconds(10)))
        << std::wstring(acc_table[0].status_text);
    EXPECT_TRUE(AnsweredBoxes().empty()) << AnsweredBoxes().front();
}

// The window shows the local page "ads.html" in its (hidden) web view until it closes; then the
// view is gone, and with it the web process that nothing else needs.
TEST_F(LoginWindowTest, TheWebViewGoesWhenTheWindowClosesAfterTheLogin) {
    auto web_processes = [] { return bxp_test::processes_named_below(getpid(), "WebKitWebProces"); };
    Start({{Host(0), "Line A", 0}});
    auto* view = dynamic_cast<CBX_Web*>(window_->FindWindow(IDC_LOGIN_WEB));
    ASSERT_NE(view, nullptr);
    EXPECT_FALSE(view->IsShown());
    EXPECT_EQ(view->CurrentUrl(), CBX_Web::ToUrl(dir_.file("ads.html")));
    gpointer engine = view->Engine();
    g_object_add_weak_pointer(G_OBJECT(engine), &engine);
    EXPECT_TRUE(PumpUntil([&] { return web_processes() == 1; })) << web_processes() << " web processes";

    Type(IDC_LOGIN_NUMBER, "13800000001");
    Type(IDC_LOGIN_PASSWORD, "right-pw");
    PressLogin();
    ASSERT_TRUE(PumpUntil([&] { return window_->EndedOk(); }, std::chrono::seconds(20))) << Status();
    EXPECT_EQ(window_->FindWindow(IDC_LOGIN_WEB), nullptr);
    EXPECT_EQ(CBX_Web::LiveViews(), 0);
    EXPECT_TRUE(PumpUntil([&] { return engine == nullptr; })) << "the engine's view was kept";
    EXPECT_TRUE(PumpUntil([&] { return web_processes() == 0; })) << web_processes() << " web processes";
}

// A portal that trickles one byte a second: the window shows and keeps painting while the
// start-up and then the login wait for it (a timer asks for a repaint every 100 ms and the
// repaints happen), and each request fails within its limit.
TEST_F(LoginWindowTest, TricklingPortalKeepsTheWindowPainting) {
    bxp_test::slow_http_server portal(bxp_test::slow_http_server::mode::trickle, std::chrono::seconds(1));
    ASSERT_TRUE(portal.ok());
    InetLimits limits;
    limits.low_speed_seconds = 2;
    limits.short_total_ms = 3000;
    SetInetLimits(EnsureInetSession(), limits);
    Prepare(portal.url("/"), Host(0), "K304519q");

    // What happens while a request is under way: it has reached the portal and the portal still
    // has its connection.
    size_t request = 1;
    auto waiting = [&] {
        return portal.targets().size() >= request && portal.closed_by_client() < static_cast<int>(request);
    };
    int ticks = 0, paints = 0, hidden = 0;
    PaintCounter counter(window_, [&] {
        if (waiting()) ++paints;
    });
    wxTimer repaint;
    repaint.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!waiting()) return;
        ++ticks;
        if (!window_->IsShown()) ++hidden;
        window_->Refresh();
    });
    repaint.Start(100);

    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(RunStartup(), core::StartupResult::Ready);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(ticks, 10) << "timers stood still";
    EXPECT_GE(paints, 5) << "the window did not repaint";
    EXPECT_EQ(hidden, 0);
    EXPECT_LT(took, std::chrono::seconds(6));
    ASSERT_EQ(AnsweredBoxes().size(), 1u);
    EXPECT_EQ(AnsweredBoxes()[0], L"Failed load webservers, using default..");
    EXPECT_TRUE(Control<SkinButton>(IDC_LOGIN_BUTTON)->IsEnabled());

    Type(IDC_LOGIN_NUMBER, "13800000001");
    Type(IDC_LOGIN_PASSWORD, "pw");
    ticks = paints = 0;
    request = 2;
    start = std::chrono::steady_clock::now();
    PressLogin();
    took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(ticks, 10);
    EXPECT_GE(paints, 5);
    EXPECT_LT(took, std::chrono::seconds(6));
    EXPECT_EQ(Status(), core::localized(core::Text::StatusRefused, 0));
    EXPECT_TRUE(Control<SkinButton>(IDC_LOGIN_BUTTON)->IsEnabled());
    repaint.Stop();
}

// The close box while the start-up waits for a silent portal: the request is given up at once
// and the window ends with Cancel, without the box about the default servers.
TEST_F(LoginWindowTest, CloseWhileTheStartUpWaitsEndsTheWindowAtOnce) {
    bxp_test::slow_http_server portal(bxp_test::slow_http_server::mode::silent);
    ASSERT_TRUE(portal.ok());
    Prepare(portal.url("/"), Host(0), "K304519q");
    std::chrono::steady_clock::time_point closed_at;
    wxTimer closer;
    closer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (portal.targets().empty() || !window_->IsShown()) return;
        closer.Stop();
        closed_at = std::chrono::steady_clock::now();
        window_->Close();  // as the close box does
    });
    closer.Start(100);

    ASSERT_EQ(RunStartup(), core::StartupResult::Ready);
    ASSERT_TRUE(PumpUntil([&] { return !window_->IsShown(); }, std::chrono::seconds(5)));
    EXPECT_LT(std::chrono::steady_clock::now() - closed_at, std::chrono::seconds(1));
    EXPECT_EQ(window_->GetReturnCode(), wxID_CANCEL);
    EXPECT_FALSE(window_->EndedOk());
    EXPECT_TRUE(AnsweredBoxes().empty()) << AnsweredBoxes().front();
    EXPECT_EQ(window_->Logic().state(), core::Login::State::Disabled);
    EXPECT_TRUE(PumpUntil([&] { return portal.closed_by_client() == 1; }, std::chrono::seconds(2)));
}

TEST_F(LoginWindowTest, LanguageListRelabelsEveryControlAtOnce) {
    Start({{Host(0), "Line A"}});
    auto* list = Control<wxChoice>(IDC_LOGIN_LANGUAGE);
    ASSERT_EQ(list->GetCount(), 4u);
    EXPECT_EQ(list->GetString(0), "English");
    EXPECT_EQ(list->GetString(3), L"日本語");
    EXPECT_EQ(list->GetSelection(), 0);
    window_->set_status(L"status stays");

    for (int lang_index : {3, 1, 2, 0}) {
        SCOPED_TRACE(lang_index);
        list->SetSelection(lang_index);
        wxCommandEvent pick(wxEVT_CHOICE, IDC_LOGIN_LANGUAGE);
        pick.SetEventObject(list);
        pick.SetInt(lang_index);
        list->ProcessWindowEvent(pick);
        // No pumping: every text is in place when the event returns.
        const core::LoginTexts t = core::login_texts(lang_index);
        EXPECT_EQ(lang, lang_index);
        EXPECT_EQ(window_->GetTitle(), L"布瑞克信");
        EXPECT_EQ(Control<wxStaticText>(IDC_LOGIN_TITLE)->GetLabel(), t.title_line);
        EXPECT_EQ(Control<wxStaticText>(IDC_LOGIN_ACCOUNT_LABEL)->GetLabel(), t.account_label);
        EXPECT_EQ(Control<wxStaticText>(IDC_LOGIN_PASSWORD_LABEL)->GetLabel(), t.password_label);
        EXPECT_EQ(Control<wxCheckBox>(IDC_LOGIN_AUTO)->GetLabel(), t.auto_login);
        EXPECT_EQ(Control<SkinButton>(IDC_LOGIN_BUTTON)->GetLabel(), t.login);
        EXPECT_EQ(Control<SkinButton>(IDC_LOGIN_FORGET)->GetLabel(), t.forget);
        EXPECT_EQ(Control<SkinButton>(IDC_LOGIN_REGISTER)->GetLabel(), t.register_user);
        EXPECT_EQ(Control<wxCheckBox>(IDC_LOGIN_ENCRYPT)->GetLabel(), t.encrypt_login);
        EXPECT_EQ(Control<wxCheckBox>(IDC_LOGIN_REMEMBER)->GetLabel(), t.remember);
        EXPECT_EQ(Status(), "status stays");
    }
}

TEST_F(LoginWindowTest, TemplateControlsLinksAndKeys) {
    Start({{Host(0), "Line A"}});
    // Kinds and visibility of the template.
    struct Row {
        int id;
        bool visible;
    } rows[] = {{IDC_LOGIN_LOGO, true},     {IDC_LOGIN_WEB, false},     {IDC_LOGIN_TITLE, true},
                {IDC_LOGIN_AUTO, false},    {IDC_LOGIN_NUMBER, true},   {IDC_LOGIN_PASSWORD, true},
                {IDC_LOGIN_REMEMBER, true}, {IDC_LOGIN_ENCRYPT, false}, {IDC_LOGIN_STATUS, true},
                {IDC_LOGIN_BUTTON, true},   {IDC_LOGIN_FORGET, true},   {IDC_LOGIN_REGISTER, true},
                {IDC_LOGIN_LANGUAGE, true}};
    for (const Row& r : rows) {
        wxWindow* w = window_->FindWindow(r.id);
        ASSERT_NE(w, nullptr) << r.id;
        EXPECT_EQ(w->IsShown(), r.visible) << r.id;
    }
    EXPECT_TRUE(Control<wxTextCtrl>(IDC_LOGIN_PASSWORD)->HasFlag(wxTE_PASSWORD));
    EXPECT_TRUE(Control<SkinButton>(IDC_LOGIN_BUTTON)->IsDefault());
    // Positions follow the template's dialog units.
    EXPECT_EQ(window_->FindWindow(IDC_LOGIN_NUMBER)->GetPosition(),
              window_->ConvertDialogToPixels(wxPoint(68, 96)));
    // The template's size, taller only where a control would be cut off.
    const wxSize client = window_->GetClientSize();
    EXPECT_EQ(client.x, window_->ConvertDialogToPixels(wxSize(167, 215)).x);
    EXPECT_GE(client.y, window_->ConvertDialogToPixels(wxSize(167, 215)).y);
    for (const Row& r : rows) {
        wxWindow* w = window_->FindWindow(r.id);
        if (r.visible) {
            EXPECT_TRUE(wxRect(client).Contains(w->GetRect())) << r.id;
        }
    }
    // The skin's pictures are on the logo.
    EXPECT_TRUE(Control<wxStaticBitmap>(IDC_LOGIN_LOGO)->GetBitmap().IsOk());

    // The portal's pages open in the browser.
    Control<SkinButton>(IDC_LOGIN_REGISTER)->Click();
    Control<SkinButton>(IDC_LOGIN_FORGET)->Click();
    ASSERT_EQ(opened_.size(), 2u);
    EXPECT_EQ(opened_[0], service_->portal_url() + "toRegist.action");
    EXPECT_EQ(opened_[1], service_->portal_url() + "forgetPassword.action");

    // The remember box is the remember flag.
    auto* remember = Control<wxCheckBox>(IDC_LOGIN_REMEMBER);
    EXPECT_TRUE(remember->IsChecked());
    EXPECT_EQ(remember_pwd, 1);
    remember->SetValue(false);
    wxCommandEvent toggle(wxEVT_CHECKBOX, IDC_LOGIN_REMEMBER);
    toggle.SetEventObject(remember);
    toggle.SetInt(0);
    remember->ProcessWindowEvent(toggle);
    EXPECT_EQ(remember_pwd, 0);

    // Esc ends the window with Cancel.
    wxKeyEvent esc(wxEVT_CHAR_HOOK);
    esc.m_keyCode = WXK_ESCAPE;
    esc.SetEventObject(window_);
    window_->ProcessWindowEvent(esc);
    EXPECT_FALSE(window_->IsShown());
    EXPECT_EQ(window_->GetReturnCode(), wxID_CANCEL);
    EXPECT_FALSE(window_->EndedOk());
}

namespace {

// Every text of the window shows whole in every language: labels, check boxes, buttons, each
// line of the status and a password of twelve characters. Screenshots of each status line go
// to <build>/screenshots.
TEST_F(LoginWindowTest, EveryTextShowsWholeInEveryLanguage) {
    Start({{Host(0), "Line A"}});
    window_->set_password(L"pw3456789012");
    auto* list = Control<wxChoice>(IDC_LOGIN_LANGUAGE);
    const char* const names[] = {"en", "zh_CN", "zh_TW", "ja"};
    for (int language : {0, 1, 2, 3}) {
        SCOPED_TRACE(names[language]);
        list->SetSelection(language);
        wxCommandEvent pick(wxEVT_CHOICE, IDC_LOGIN_LANGUAGE);
        pick.SetEventObject(list);
        pick.SetInt(language);
        list->ProcessWindowEvent(pick);
        const struct {
            core::Text text;
            const char* name;
        } statuses[] = {{core::Text::StatusLoggingIn, "logging_in"},
                        {core::Text::StatusRefused, "refused"},
                        {core::Text::StatusProbing, "probing"},
                        {core::Text::StatusDetected, "detected"}};
        for (const auto& status : statuses) {
            SCOPED_TRACE(status.name);
            window_->set_status(core::localized(status.text, language));
            // The toolkit lays the new texts out in its own time.
            EXPECT_TRUE(PumpUntil([&] { return CutTexts(window_).empty(); }, std::chrono::seconds(2)))
                << CutTexts(window_);
            ScreenShot(window_, std::string("login_") + names[language] + "_" + status.name);
        }
    }
}

}  // namespace
