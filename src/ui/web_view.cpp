#include "ui/web_view.h"

#include <webkit2/webkit2.h>
#include <wx/filename.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

wxDEFINE_EVENT(EVT_WEB_LOADED, wxCommandEvent);

namespace {

// The channel through which the page guard hands a window.open URL to its view.
const char kNewWindowChannel[] = "bxpNewWindow";

// Injected into every page before its own scripts: right-button presses and double clicks stop
// here, and window.open hands its URL to the view (the engine's own new-window path for
// scripts is not taken: it is refused anyway, and some engine builds fail on it).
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
  window.open = function (url) {
    if (url !== undefined && url !== null && String(url) !== '') {
      const target = new URL(String(url), document.baseURI).href;
      window.webkit.messageHandlers.bxpNewWindow.postMessage(target);
    }
    return null;
  };
})();
)js";

// Each view's settings of how pages are drawn (after PrepareProcess).
void UseDrawingSettings(WebKitWebView* view);

// The engine's views that live, oldest first.
std::vector<WebKitWebView*>& Views() {
    static std::vector<WebKitWebView*> views;
    return views;
}

// Runs once, before the engine starts a process.
void PrepareEngine() {
    static const bool once = [] {
        CBX_Web::PrepareProcess();
        // Small pages of one portal and local files, no history: the cache of a document viewer
        // (no back-forward page cache, a small memory cache).
        webkit_web_context_set_cache_model(webkit_web_context_get_default(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        return true;
    }();
    (void)once;
}

// A new engine view with content of its own (the guard's messages then name their view), in the
// web process of the views that live.
WebKitWebView* NewEngineView() {
    PrepareEngine();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    gpointer view = Views().empty()
                        ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr)
                        : g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, "related-view",
                                       Views().front(), nullptr);
    g_object_unref(content);
    UseDrawingSettings(WEBKIT_WEB_VIEW(view));
    return WEBKIT_WEB_VIEW(view);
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
    webkit_user_content_manager_register_script_message_handler(content, kNewWindowChannel);
    WebKitUserScript* guard = webkit_user_script_new(kPageGuard, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                     WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, guard);
    webkit_user_script_unref(guard);

    g_signal_connect(content, "script-message-received::bxpNewWindow",
                     G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* message, gpointer self) {
                         JSCValue* value = webkit_javascript_result_get_js_value(message);
                         if (!jsc_value_is_string(value)) return;
                         gchar* uri = jsc_value_to_string(value);
                         static_cast<CBX_Web*>(self)->OpenNewWindow(uri);
                         g_free(uri);
                     }),
                     this);
    // Links and forms that target another window.
    g_signal_connect(view_, "decide-policy",
                     G_CALLBACK(+[](WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) -> gboolean {
                         if (type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) return FALSE;
                         WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                             WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                         static_cast<CBX_Web*>(self)->OpenNewWindow(
                             webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                         webkit_policy_decision_ignore(decision);
                         return TRUE;
                     }),
                     this);
    // Any other way a page asks for a window of its own: the engine gets none.
    g_signal_connect(view_, "create",
                     G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction* action, gpointer self) -> GtkWidget* {
                         static_cast<CBX_Web*>(self)->OpenNewWindow(
                             webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
                         return nullptr;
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
    g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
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
    webkit_web_view_load_uri(view_, ToUrl(url_or_path).utf8_str());
}

wxString CBX_Web::CurrentUrl() const {
    const char* uri = webkit_web_view_get_uri(view_);
    return uri ? wxString::FromUTF8(uri) : wxString();
}

void CBX_Web::OpenNewWindow(const char* uri) {
    // The result of opening is not looked at: the page's window stays refused either way.
    if (uri && *uri && opener_) opener_(wxString::FromUTF8(uri));
}
