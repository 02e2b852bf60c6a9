#include "core/page_texts.h"

#include "core/texts.h"

#include <array>
#include <map>

namespace core {
namespace {

const std::map<PageText, Variants>& table() {
    // One row a text, its four languages laid out by hand.
    // clang-format off
    static const std::map<PageText, Variants> texts = {
    {PageText::ReadyToDial, {L"Ready to dial..", L"呼叫准备中..", L"呼叫準備中..", L"準備中コール.."}},
    {PageText::StateCalling, {L"Trying", L"呼叫: 尝试", L"呼叫: 嘗試", L"電話：てみてください"}},
    {PageText::StateIncoming, {L"Callin", L"呼叫: 呼入", L"呼叫: 呼入", L"電話：着信コール"}},
    {PageText::StateEarly, {L"Ringing", L"呼叫: 振铃", L"呼叫: 振鈴", L"電話：リンギング"}},
    {PageText::StateConnecting, {L"Connecting", L"呼叫: 连通中", L"呼叫: 連通中", L"電話：接続性"}},
    {PageText::StateConfirmed,
     {L"Established: 00:00:00", L"通话时长: 00:00:00", L"通話時長: 00:00:00", L"講演時間：00:00:00"}},
    {PageText::Established, {L"Established: %s", L"通话时长: %s", L"通話時長: %s", L"講演時間： %s"}},
    {PageText::CallinSuffix, {L" callin..", L" 呼入..", L" 呼入..", L" の呼び出し.."}},
    {PageText::BusyNotice, {L" callin when busy..", L" 通话过程中呼入", L" 通話過程中呼入", L"通話中着信"}},
    {PageText::CallinPattern, {L"callin", L"呼入", L"呼入", L"の呼び出し"}},
    {PageText::MissedMark, {L"Missed", L"未接", L"未接", L"不在"}},
    {PageText::DialButton, {L"&Dial", L"呼叫(&D)", L"呼叫(&D)", L"コール(&D)"}},
    {PageText::HistoryButton, {L"&History", L"呼叫历史(&H)", L"呼叫歷史(&H)", L"通話履歴(&H)"}},
    {PageText::HangupButton, {L"H&angup", L"挂断(&A)", L"掛斷(&A)", L"ハングアップ(&A)"}},
    {PageText::RecordingNotice, {L"Recording...", L"录音中...", L"錄音中..", L"記録.."}},
    {PageText::CallRateLine,
     {L"Call Rate:%s yuan/min, Len:%s minutes", L"费率:%s元/分钟,可用时长:%s分钟",
      L"費率:%s元/分鐘,可用時長:%s分鐘", L"料金:%s元/分, 長さ:%s分"}},
    {PageText::OfferQuestion,
     {L"Current dialed number not in address book, add it?",
      L"当前通话号码不在地址本中，是否添加到地址本？",
      L"當前通話號碼不在地址本中，是否添加到地址本？",
      L"現在のコールに対応する番号を追加するかどうか？"}},
    {PageText::WindowTitle,
     {L"BRELLIX Zozodevi", L"布瑞克信", L"布瑞克節費電話", L"BRELLIXインターネット電話"}},
    {PageText::MenuLink, {L"MENU", L"选项", L"選項", L"選項"}},
    {PageText::BalanceFormat, {L"Account Balance: %s", L"账户余额：%s", L"帳戶餘額：%s", L"口座残高：%s"}},
    {PageText::ExitQuestion,
     {L"Exit, Are you sure? \nNotice: You can Click Minimize to hide.",
      L"退出软件，确认？\n提示：可以点最小化隐藏到右下角托盘区域。",
      L"退出軟體，確認？\n提示：可以點最小化隱藏到右下角託盤區域。",
      L"終了は、ソフトウェアを確認？ \nをヒント：あなたは隠し領域を最小限に抑えるため、右下トレイを指すことができます。"}},
    {PageText::MenuConfigure, {L"&Configure", L"配置(&C)", L"配置(&C)", L"構成(&C)"}},
    {PageText::MenuAbout, {L"&About", L"关于(&A)", L"關於(&A)", L"について(&A)"}},
    {PageText::MenuHelp, {L"&Help", L"帮助(&H)", L"幫助(&H)", L"ヘルプ(&H)"}},
    {PageText::MenuExit, {L"&Exit", L"退出(&E)", L"退出(&E)", L"終了(&E)"}},
    {PageText::MenuRestart, {L"&Restart", L"重启软件(&R)", L"重啟軟體(&R)", L"再起動(&R)"}},
    {PageText::HelpText,
     {L"Right click and select \"configure\" to Open config dialog.\no  First Run or add/remove audio hardware, "
      L"Please select,ajust and test hardware before make calls.\no  You can press number 0-9, *, #, Backspace, "
      L"ESC and Enter on Keyboard.",
      L"在系统托盘图标上点击右键或在主界面操作，选择 \"配置\" 进入配置界面.\no  第一次运行或插入拔除音频设备后，"
      L"请进入配置界面的”硬件“选项中进行配置测试，调节音量大小.\no  打开主界面时，可以直接键盘按键，支持：数字0到9，*，#，"
      L"回退，ESC和回车键。",
      L"在電話主介面上點擊右鍵選擇 \"配置\" 進入配置介面.\no  第一次運行或插入拔除音頻設備後，請進入配置介面的”硬體“"
      L"選項中進行配置測試，調節音量大小.\no  打開主介面時，可以直接鍵盤按鍵，支持：數字0到9，*，#，回退，ESC和回車鍵。",
      L"携帯電話を右クリックし、メインのインターフェイスを選択\"を設定\"）の設定インターフェースに。\no  "
      L"最初の実行または挿入するオーディオデバイスの取り外しは、ボリュームを調整し、試験を設定する\"ハードウェア\""
      L"オプションの設定インターフェイスを参照してください。\no  バック9,*,#, Escキーをデジタル0とキーを入力してください："
      L"主要なインターフェイスを開き、キーボードのサポートを指示することができます。"}},
    };
    // clang-format on
    return texts;
}

}  // namespace

const std::wstring& page_text(PageText id, int lang) {
    return pick_variant(table().at(id), lang);
}

}  // namespace core
