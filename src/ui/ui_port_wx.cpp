#include "ui/ui_port_wx.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/thread.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/utils.h>

#include "app/records.h"
#include "ui/text_layout.h"
#include "ui/wx_language.h"

struct WxDispatcher::Entry {
    wxTimer timer;
    std::function<void()> tick;
    bool periodic = false;
};

WxDispatcher::WxDispatcher() = default;

WxDispatcher::~WxDispatcher() {
    for (auto& [id, entry] : timers_) entry->timer.Stop();
}

void WxDispatcher::post(std::function<void()> work) {
    // CallAfter queues a thread-safe event; it never runs the work before returning.
    if (wxTheApp) wxTheApp->CallAfter([work = std::move(work)] { work(); });
}

core::TimerId WxDispatcher::start_timer(std::chrono::milliseconds period, bool periodic,
                                        std::function<void()> tick) {
    const core::TimerId id = next_id_++;
    auto entry = std::make_unique<Entry>();
    entry->tick = std::move(tick);
    entry->periodic = periodic;
    entry->timer.Bind(wxEVT_TIMER, [this, id](wxTimerEvent&) {
        auto it = timers_.find(id);
        if (it == timers_.end()) return;
        // Keep the tick alive while it runs: it may stop (and so free) its own timer.
        std::function<void()> running = it->second->tick;
        if (!it->second->periodic) stop_timer(id);
        running();
    });
    const int ms = static_cast<int>(std::max<std::chrono::milliseconds::rep>(1, period.count()));
    entry->timer.Start(ms, periodic ? wxTIMER_CONTINUOUS : wxTIMER_ONE_SHOT);
    timers_.emplace(id, std::move(entry));
    return id;
}

void WxDispatcher::stop_timer(core::TimerId id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    it->second->timer.Stop();
    // The timer may be inside its own notification: free it on a later turn of the loop.
    Entry* entry = it->second.release();
    timers_.erase(it);
    if (wxTheApp)
        wxTheApp->CallAfter([entry] { delete entry; });
    else
        delete entry;
}

bool WxDispatcher::is_ui_thread() const { return wxIsMainThread(); }

void WxDispatcher::wait_busy(const std::function<bool()>& done) {
    wxBusyCursor busy;
    // Before the first modal window runs (the start-up) there is no loop yet: yield on one of
    // our own.
    std::unique_ptr<wxGUIEventLoop> own;
    std::unique_ptr<wxEventLoopActivator> activate;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    if (!loop) {
        own = std::make_unique<wxGUIEventLoop>();
        activate = std::make_unique<wxEventLoopActivator>(own.get());
        loop = own.get();
    }
    while (!done()) {
        // A wait inside another yield only waits: yields do not nest.
        if (!loop->IsYielding()) loop->YieldFor(wxEVT_CATEGORY_UI | wxEVT_CATEGORY_TIMER);
        if (!done()) wxMilliSleep(10);
    }
}

wxWindow* FrontWindow() {
    wxWindow* w = wxGetActiveWindow();
    if (w) w = wxGetTopLevelParent(w);
    if (!w && wxTheApp) w = wxTheApp->GetTopWindow();
    return w && w->IsShown() ? w : nullptr;
}

namespace {

// wx's generic box made the program's way: its lines wrapped at a readable width (one long line
// of the help text would be a box wider than the screen), and on top of other windows like the
// program's own, so a box without an owner (at start-up) never opens behind them or behind
// another program's.
// Its buttons are in the program's language (wx_language.h).
class ProgramBox : public wxGenericMessageDialog {
public:
    ProgramBox(wxWindow* parent, const wxString& text, const wxString& caption, long style)
        : wxGenericMessageDialog(parent, text, caption, style) {
        Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
            event.Skip();
            LabelStandardButtons(*this);
            Centre();
        });
    }

protected:
    // Runs once the box and its text lines exist, before its buttons are added and before the
    // box is laid out and shown.
    void AddMessageDialogDetails(wxSizer*) override {
        SetWindowStyleFlag(GetWindowStyleFlag() | wxSTAY_ON_TOP);
        for (wxWindow* child : GetChildren())
            if (auto* line = dynamic_cast<wxStaticText*>(child)) WrapText(line, FromDIP(kReadableWidth));
    }

private:
    static constexpr int kReadableWidth = 440;
};

}  // namespace

// The boxes are the generic wx dialog: a real wxDialog in the program's own window list, so
// every window (and a test) can see and answer it.
void WxMessageBoxes::info(const std::wstring& text) {
    FollowProgramLanguage(lang);
    ProgramBox box(FrontWindow(), text, kCaption, wxOK | wxICON_INFORMATION | wxCENTRE);
    box.ShowModal();
}

bool WxMessageBoxes::ask(const std::wstring& text) {
    FollowProgramLanguage(lang);
    ProgramBox box(FrontWindow(), text, wxEmptyString, wxYES_NO | wxICON_QUESTION | wxCENTRE);
    return box.ShowModal() == wxID_YES;
}
