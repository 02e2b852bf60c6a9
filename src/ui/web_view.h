// The web view: shows a page of the web portal or a local file. A page never opens a window of
// its own: a new-window request is refused here and, when the user's own click or key made it,
// opened in the default browser (see core/page_policy.h for which requests may open what). The
// page acts only within its own site: the view's top frame stays on the site the program
// navigated it to, nothing is downloaded, and no box (script dialogs, password, print) is shown.
// What pages store (cookies, local storage, cache) stays in the program's memory and goes with
// it. Right-button presses and double clicks never reach the page (the release does).
//
// The view is the engine's own widget (WebKitGTK) in the window. All views of the program share
// one web process of the engine: each new view is related to a view that lives, so the process
// lives as long as any view does and ends with the last one. The engine keeps the small cache of
// a document viewer and draws pages without accelerated compositing, so the program itself
// needs no GL driver (see PrepareProcess). UI thread only.
#pragma once

#include <wx/event.h>
#include <wx/nativewin.h>

#include <string>

#include "core/page_policy.h"
#include "ui/browser.h"

typedef struct _WebKitWebView WebKitWebView;

// Sent to the view's own handlers when a page has finished loading; GetString() is its URL.
wxDECLARE_EVENT(EVT_WEB_LOADED, wxCommandEvent);

class CBX_Web : public wxNativeWindow {
public:
    CBX_Web(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
            const wxSize& size = wxDefaultSize);
    ~CBX_Web() override;

    // A full URL, or the plain path of a local file. A view shows nothing until it is navigated.
    void Navigate(const wxString& url_or_path);

    // How the links the policy lets out are opened (default: OpenInBrowser).
    void SetBrowserOpener(BrowserOpener opener) { opener_ = std::move(opener); }

    // The URL of the page shown or being loaded; empty before the first navigation.
    wxString CurrentUrl() const;

    // The engine's view, owned by this window.
    WebKitWebView* Engine() const { return view_; }

    // The URL that a path or URL given to Navigate stands for.
    static wxString ToUrl(const wxString& url_or_path);

    // How many views live in the program (they share one web process).
    static int LiveViews();

    // Pages drawn without accelerated compositing (each view's settings) and no GL driver loaded
    // in this process, unless the user's environment turns compositing on
    // (WEBKIT_DISABLE_COMPOSITING_MODE=0). The GL switches of the toolkit and the engine exist
    // only as environment variables: each is set where the user's environment does not set it,
    // and reaches the engine's processes; programs this one starts get the user's environment
    // (ui/user_environment.h). Call on the main thread before the toolkit opens the display and
    // before any other thread starts: it changes the environment. The first view calls it too,
    // which is only too late for the toolkit's switch.
    static void PrepareProcess();

private:
    void ConnectEngine();
    void Open(const std::string& url);

    WebKitWebView* view_ = nullptr;
    BrowserOpener opener_;
    core::PagePolicy policy_;
};
