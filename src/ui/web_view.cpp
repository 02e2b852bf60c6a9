#include "ui/web_view.h"

#include <webkit2/webkit2.h>
#include <wx/filename.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

wxDEFINE_EVENT(EVT_WEB_LOADED, wxCommandEvent);

namespace {

// Injected into every page before its own scripts: right-button presses and double clicks stop
// here, so the page never sees them.
const char kPageGuard[] = R"js(
(function () {
  const stop = function (e) {
    if (e.button === 2 || e.type === 'contextmenu') {
      e.stopImmediatePropagation();
      e.preventDefault();
    }
  };
  for (const type of ['mousedown', 'dblclick', 'contextmenu', 'auxclick'])
    window.addEventListener(type, stop, true);
})();
)js";

// Each view's settings of how pages are drawn (after PrepareProcess).
void UseDrawingSettings(WebKitWebView* view);

// The engine's views that live, oldest first.
std::vector<WebKitWebView*>& Views() {
    static std::vector<WebKitWebView*> views;
    return views;
}

// The engine's context of every view, made once, before the engine starts a process. Its data
// (cookies, local storage, databases, cache) is kept in memory only: the views show one portal
// page and local files, nothing in them needs to outlive the program, and nothing a page stored
// (or a page that someone on the way put in the cache) is there at the next start.
WebKitWebContext* Context() {
    static WebKitWebContext* const context = [] {
        CBX_Web::PrepareProcess();
        WebKitWebContext* c = webkit_web_context_new_ephemeral();
        // Small pages of one portal and local files, no history: the cache of a document viewer
        // (no back-forward page cache, a small memory cache).
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        // Nothing is downloaded: a download the engine starts (a link's download attribute) ends
        // at once, before it has a file.
        g_signal_connect(c, "download-started", G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer) {
                             g_signal_connect(download, "decide-destination",
                                              G_CALLBACK(+[](WebKitDownload* d, gchar*, gpointer) -> gboolean {
                                                  webkit_download_cancel(d);
                                                  return TRUE;
                                              }),
                                              nullptr);
                             webkit_download_cancel(download);
                         }),
                         nullptr);
        return c;
    }();
    return context;
}

// A new engine view with content of its own, in the web process of the views that live.
WebKitWebView* NewEngineView() {
    WebKitWebContext* context = Context();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    gpointer view = Views().empty()
        ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr)
        : g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "related-view", Views().front(), nullptr);
    g_object_unref(content);
    UseDrawingSettings(WEBKIT_WEB_VIEW(view));
    return WEBKIT_WEB_VIEW(view);
}

// Whether the server sent the response as a file to save rather than a page to show.
bool IsAttachment(WebKitURIResponse* response) {
    SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
    char* disposition = nullptr;
    if (!headers || !soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) return false;
    const bool attachment = g_ascii_strcasecmp(disposition, "attachment") == 0;
    g_free(disposition);
    return attachment;
}

}  // namespace

CBX_Web::CBX_Web(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : opener_(OpenInBrowser) {
    view_ = NewEngineView();
    gtk_widget_show(GTK_WIDGET(view_));  // shown, as every new window is
    Create(parent, id, GTK_WIDGET(view_));
    SetSize(pos.x, pos.y, size.x, size.y);
    Views().push_back(view_);

    WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
    WebKitUserScript* guard = webkit_user_script_new(kPageGuard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, guard);
    webkit_user_script_unref(guard);
    ConnectEngine();
}

void CBX_Web::ConnectEngine() {
    // The user's own presses: each lets one request of the page's open the browser.
    auto pressed = +[](GtkWidget*, GdkEvent* event, gpointer self) -> gboolean {
        if (event->type == GDK_KEY_PRESS || event->button.button != GDK_BUTTON_SECONDARY)
            static_cast<CBX_Web*>(self)->policy_.user_input();
        return FALSE;
    };
    g_signal_connect(view_, "button-press-event", G_CALLBACK(pressed), this);
    g_signal_connect(view_, "key-press-event", G_CALLBACK(pressed), this);

    // Every navigation, new window and page answer goes through the policy.
    g_signal_connect(
        view_, "decide-policy",
        G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer data) -> gboolean {
            auto* self = static_cast<CBX_Web*>(data);
            bool load = false;
            if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
                auto* answer = WEBKIT_RESPONSE_POLICY_DECISION(decision);
                WebKitURIResponse* response = webkit_response_policy_decision_get_response(answer);
                load = self->policy_.may_show(
                    webkit_uri_response_get_uri(response),
                    webkit_response_policy_decision_is_main_frame_main_resource(answer),
                    webkit_response_policy_decision_is_mime_type_supported(answer) && !IsAttachment(response));
            } else {
                WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                    WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
                const bool gesture = webkit_navigation_action_is_user_gesture(action);
                const core::PagePolicy::Verdict verdict = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION
                    ? self->policy_.new_window(uri ? uri : "", gesture)
                    : self->policy_.navigation(uri ? uri : "", gesture);
                self->Open(verdict.open_in_browser);
                load = verdict.load;
            }
            load ? webkit_policy_decision_use(decision) : webkit_policy_decision_ignore(decision);
            return TRUE;
        }),
        this);
    // Any other way a page asks for a window of its own (window.open): the engine gets none.
    g_signal_connect(
        view_, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer data) -> GtkWidget* {
            auto* self = static_cast<CBX_Web*>(data);
            const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
            self->Open(self->policy_.new_window(uri ? uri : "", webkit_navigation_action_is_user_gesture(action))
                           .open_in_browser);
            return nullptr;
        }),
        this);
    // No box of the page's: alert, confirm and prompt return at once (prompt with null, confirm
    // with false), and leaving a page is never held up by it.
    g_signal_connect(view_, "script-dialog",
                     G_CALLBACK(+[](WebKitWebView*, WebKitScriptDialog* dialog, gpointer) -> gboolean {
                         if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
                             webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
                         return TRUE;
                     }),
                     this);
    // A server's password box and a print box would ask the user for what the page wants.
    g_signal_connect(view_, "authenticate",
                     G_CALLBACK(+[](WebKitWebView*, WebKitAuthenticationRequest* request, gpointer) -> gboolean {
                         webkit_authentication_request_cancel(request);
                         return TRUE;
                     }),
                     this);
    g_signal_connect(view_, "print",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPrintOperation*, gpointer) -> gboolean { return TRUE; }),
                     this);
    // A page of another site that failed to load leaves the view's page as it is (the engine
    // would put its error page, which names that site, in its place).
    g_signal_connect(view_, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError*, gpointer data) -> gboolean {
                         return !static_cast<CBX_Web*>(data)->policy_.may_show(uri ? uri : "", true, true);
                     }),
                     this);
    g_signal_connect(view_, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
                         if (event != WEBKIT_LOAD_FINISHED) return;
                         auto* web = static_cast<CBX_Web*>(self);
                         wxCommandEvent loaded(EVT_WEB_LOADED, web->GetId());
                         loaded.SetEventObject(web);
                         loaded.SetString(wxString::FromUTF8(webkit_web_view_get_uri(view)));
                         web->ProcessWindowEvent(loaded);
                     }),
                     this);
}

CBX_Web::~CBX_Web() {
    // The window destroys the engine's view after this: nothing of it reaches this object again.
    Views().erase(std::remove(Views().begin(), Views().end(), view_), Views().end());
    g_signal_handlers_disconnect_by_data(view_, this);
    webkit_web_view_stop_loading(view_);
}

int CBX_Web::LiveViews() { return static_cast<int>(Views().size()); }

namespace {

// Whether pages are drawn without accelerated compositing (PrepareProcess decides).
bool& DrawnPlain() {
    static bool plain = false;
    return plain;
}

void UseDrawingSettings(WebKitWebView* view) {
    if (DrawnPlain())
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace

void CBX_Web::PrepareProcess() {
    // WebKit's accelerated compositing draws the page into a surface of its own which, on a
    // desktop without a compositing window manager, is not drawn again when another window
    // uncovers part of the view: the uncovered part stays garbled until the page changes.
    // Pages are drawn the plain way instead (each view's settings), unless the user's
    // environment turns compositing on.
    const char* compositing_off = getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    if (compositing_off && strcmp(compositing_off, "0") == 0) return;
    DrawnPlain() = true;
    // Drawn the plain way, the pages need no GL in this process; but GTK checks the display's GL
    // visuals when it opens it, and WebKit starts an EGL display to find the GPU's render node
    // and whether the GPU can share buffers with the web process. Each loads the GL driver:
    // without a GPU Mesa's software renderer with libLLVM, about 50 MiB resident. Buffers are
    // shared only for compositing, so that check is off, and the web process then uses no
    // render node: naming none spares the look for one. These switches exist only as
    // environment variables; the engine's processes inherit them, the programs this one starts
    // get the user's environment instead (ui/user_environment.h).
    setenv("GDK_GL", "disable", 0);
    setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
    setenv("WEBKIT_WEB_RENDER_DEVICE_FILE", "none", 0);
}

wxString CBX_Web::ToUrl(const wxString& url_or_path) {
    if (url_or_path.StartsWith("/")) return wxFileName::FileNameToURL(wxFileName(url_or_path));
    return url_or_path;
}

void CBX_Web::Navigate(const wxString& url_or_path) {
    const std::string url = ToUrl(url_or_path).utf8_string();
    policy_.set_home(url);
    webkit_web_view_load_uri(view_, url.c_str());
}

wxString CBX_Web::CurrentUrl() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? wxString::FromUTF8(uri) : wxString();
}

void CBX_Web::Open(const std::string& url) {
    // The result of opening is not looked at: the page's window stays refused either way.
    if (!url.empty() && opener_) opener_(wxString::FromUTF8(url));
}
