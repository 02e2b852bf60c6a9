#include "core/texts.h"

#include <array>
#include <cstdlib>
#include <map>
#include <utility>

namespace core {
namespace {

const std::map<Text, Variants>& table() {
    // One row a text, its four languages laid out by hand.
    // clang-format off
    static const std::map<Text, Variants> texts = {
    {Text::MissingConfig,
     {L"Missing config, Please reinstall!",
      L"配置数据丢失，请完全卸载后重新安装。",
      L"配置數據丟失，請完全卸載後重新安裝。",
      L"構成データがアンインストールして再インストール完全に失われます。"}},
    {Text::PortInUse,
     {L"Port in use, Try finding another port.\nAttention: Run two or more instance may cause unknown problems..",
      L"端口被占用，可能已有一个进程运行中或被其他软件占用，将自动查找可用的本地端口；\n注意：同时运行本软件的多个进程可能存在未知问题；",
      L"端口被佔用，可能已有一個進程運行中或被其他軟體佔用，將自動查找可用的本地端口；\n注意：同時運行本軟體的多個進程可能存在未知問題；",
      L"ポートが使用中のプロセスを実行されているか、または自動的に使用可能なローカルポートを見つけることが他のソフトウェアを取ることです。\n注：プロセスの問題の数が不明なことができるがソフトウェアを実行する;"}},
    {Text::ErrorExitFormat,
     {L"Error: %s %s, Crash!",
      L"严重错误：%s %s，程序将退出！",
      L"嚴重錯誤：%s %s，程式將退出！",
      L"致命的なエラー：%s %s , には、プログラムが終了します！"}},
    {Text::ProductName,
     {L"BRELLIX Zozodevi-PC",
      L"布瑞克信-PC版",
      L"布瑞克節費電話-PC版",
      L"BRELLIXインターネット電話からPC版"}},
    {Text::AccountLabel,
     {L"Account",
      L"账号",
      L"帳號",
      L"アカウント"}},
    {Text::PasswordLabel,
     {L"Password",
      L"密码",
      L"密碼",
      L"パスワード"}},
    {Text::AutoLogin,
     {L"Auto Login",
      L"自动登录",
      L"自動登錄",
      L"自動ログイン"}},
    {Text::LoginButton,
     {L"&Login",
      L"登录(&L)",
      L"登錄(&L)",
      L"ログイン(&L)"}},
    {Text::ForgetButton,
     {L"&Forget Password?",
      L"忘记密码？(&F)",
      L"忘記密碼？(&F)",
      L"パスワードを忘れた？(&F)"}},
    {Text::RegisterButton,
     {L"&Register New Account",
      L"新用户注册(&R)",
      L"新用戶注冊(&R)",
      L"新規ユーザー登録(&R)"}},
    {Text::EncryptLogin,
     {L"&Encrypt Login",
      L"加密登录(&E)",
      L"加密登錄(&E)",
      L"加密登錄(&E)"}},
    {Text::RememberBox,
     {L"REM",
      L"记住",
      L"記住",
      L"記住"}},
    {Text::StatusLoggingIn,
     {L"Account Login..",
      L"账号登录检查中..",
      L"賬號登錄檢查中..",
      L"アカウントのログインチェックイン.."}},
    {Text::StatusRefused,
     {L"Account or password error..",
      L"账号或密码不正确..",
      L"賬號或密碼不正確..",
      L"アカウントまたはパスワードが間違っています.."}},
    {Text::StatusProbing,
     {L"Account Logined, Server Detecting..",
      L"账号登录成功，服务器探测中..",
      L"賬號登錄成功，服務器探測中..",
      L"アカウントのログインチェックは、サーバーの検出に成功さ.."}},
    {Text::StatusDetected,
     {L"Server Detected!",
      L"服务器探测成功！",
      L"服務器探測成功！",
      L"正常にサーバープローブ!"}},
    {Text::Registering,
     {L"Registering..",
      L"注册中..",
      L"註冊中..",
      L"登録.."}},
    {Text::UpdateQuestion,
     {L"New Software Version(V%s) Available, Update Now?",
      L"有新版本软件(V%s)可用，是否现在下载升级？",
      L"有新版本軟件(V%s)可用，是否現在下載升級？",
      L"新しいバージョンが（V%s）がソフトウェアがアップグレードをダウンロードするかどうか、利用可能ですか？"}},
    {Text::DefaultServer1,
     {L"China Telecom",
      L"中国电信",
      L"中國電信",
      L"中国電信"}},
    {Text::DefaultServer2,
     {L"China Netcom",
      L"中国网通",
      L"中國網通",
      L"中国网通"}},
    {Text::Online,
     {L"Online",
      L"在线",
      L"線上",
      L"買う"}},
    {Text::PasswordError,
     {L"Password Error",
      L"密码错误",
      L"密碼錯誤",
      L"パスワードエラー"}},
    {Text::AccountError,
     {L"Account Error",
      L"账号错误",
      L"帳號錯誤",
      L"アカウントエラー"}},
    {Text::TimeoutRetry,
     {L"Timeout Retry..",
      L"超时重试..",
      L"超時重試..",
      L"再試行のタイムアウト.."}},
    {Text::ErrorRetry,
     {L"Error:%d, Retry..",
      L"错误:%d, 重试..",
      L"錯誤:%d, 重試..",
      L"エラー：%d 個の、再試行してください.."}},
    {Text::SaveFailed,
     {L"Cannot save to the database file BXPcfgV2.dat (read-only or disk full).\nAccounts, settings and call history are not being kept.",
      L"无法保存到数据库文件 BXPcfgV2.dat（文件只读或磁盘已满）。\n账号、设置和通话记录将不会被保存。",
      L"無法儲存到資料庫檔案 BXPcfgV2.dat（檔案唯讀或磁碟已滿）。\n帳號、設定和通話記錄將不會被儲存。",
      L"データベースファイル BXPcfgV2.dat に保存できません（読み取り専用またはディスクがいっぱいです）。\nアカウント、設定、通話履歴は保存されません。"}},
    };
    // clang-format on
    return texts;
}

}  // namespace

const std::wstring& localized(Text id, int lang) {
    const auto it = table().find(id);
    if (it == table().end()) std::abort();  // every Text has a row; a missing one is a build fault
    return pick_variant(it->second, lang);
}

const std::wstring& pick_variant(const Variants& variants, int lang) {
    return variants[static_cast<size_t>((lang >= 1 && lang <= 3) ? lang : 0)];
}

const std::vector<std::wstring>& language_names() {
    static const std::vector<std::wstring> names = {L"English", L"简体中文", L"繁體中文", L"日本語"};
    return names;
}

std::wstring fill_text(const std::wstring& format, std::initializer_list<std::wstring> args) {
    std::wstring out;
    auto arg = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == L'%' && i + 1 < format.size() &&
            (format[i + 1] == L's' || format[i + 1] == L'd') && arg != args.end()) {
            out += *arg++;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

LoginTexts login_texts(int lang) {
    LoginTexts t;
    t.window_title = kLoginWindowTitle;
    std::wstring version;
    for (const char* p = kBuiltInVersion; *p; ++p) version += static_cast<wchar_t>(*p);
    t.title_line = fill_text(L"%s V%s", {localized(Text::ProductName, lang), version});
    t.account_label = localized(Text::AccountLabel, lang);
    t.password_label = localized(Text::PasswordLabel, lang);
    t.auto_login = localized(Text::AutoLogin, lang);
    t.login = localized(Text::LoginButton, lang);
    t.forget = localized(Text::ForgetButton, lang);
    t.register_user = localized(Text::RegisterButton, lang);
    t.encrypt_login = localized(Text::EncryptLogin, lang);
    t.remember = localized(Text::RememberBox, lang);
    return t;
}

}  // namespace core
