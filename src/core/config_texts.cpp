#include "core/config_texts.h"

#include <map>

#include "core/texts.h"

namespace core {
namespace {

const std::map<ConfigText, Variants>& table() {
    // One row a text, its four languages laid out by hand.
    // clang-format off
    static const std::map<ConfigText, Variants> texts = {
    {ConfigText::TabAccount, {L"Account", L"账号设置", L"帳號設置", L"アカウントの設定"}},
    {ConfigText::TabHardware, {L"Hardware", L"硬件", L"硬體", L"ハードウェア"}},
    {ConfigText::TabAdvanced, {L"Advance", L"高级", L"高級", L"高度な"}},
    {ConfigText::HardwareHint,
     {L"** Add/Remove audio hardware need re-configure here..", L"** 插入或移除音频设备后，需要重新配置测试..",
      L"** 插入或移除音頻設備後，需要重新配置測試..",
      L"** を挿入したり、テストを再構成する必要がオーディオデバイスを削除.."}},
    {ConfigText::MicrophoneLabel, {L"MIC", L"麦克风设备", L"麥克風設備", L"マイク装置"}},
    {ConfigText::SpeakerLabel, {L"Speaker", L"扬声器设备", L"揚聲器設備", L"スピーカ装置"}},
    {ConfigText::TestHardware, {L"&Test Hardware", L"测试设备(&T)", L"測試設備(&T)", L"試験装置(&T)"}},
    {ConfigText::StopTest, {L"&Stop Test", L"停止测试(&S)", L"停止測試(&S)", L"テストを停止します。(&S)"}},
    {ConfigText::ServersLabel, {L"Servers", L"服务器选择", L"伺服器選擇", L"サーバーの選択"}},
    {ConfigText::AccountLabel, {L"Account", L"账号", L"帳號", L"アカウント"}},
    {ConfigText::PasswordLabel, {L"Password", L"密码", L"密碼", L"パスワード"}},
    {ConfigText::EncryptCalls, {L"&Encrypt Calls", L"加密通话(&E)", L"加密通話(&E)", L"暗号化されたコール(&E)"}},
    {ConfigText::CancelButton, {L"&Cancel", L"取消(&C)", L"取消(&C)", L"キャンセル(&C)"}},
    {ConfigText::SpeedTestButton, {L"&Speed Test", L"自动测速选择(&S)", L"自動測速選擇(&S)", L"自動速度選択(&S)"}},
    {ConfigText::OutgoingSuffix, {L" (Outgoing)", L" (呼出默认)", L" (呼出默認)", L" (アウトバウンドデフォルト)"}},
    {ConfigText::AccountDisabled, {L"Disabled", L"禁用", L"禁用", L"無効"}},
    {ConfigText::DefaultRefused,
     {L"Account offline, Forbidden.", L"账号不在线，禁止操作。", L"帳號不線上，禁止操作。",
      L"アカウントは、オンライン禁止操作ではありません。"}},
    {ConfigText::DeleteQuestion,
     {L"Delete account, Are you sure?", L"确认删除该账号？", L"確認刪除該帳號？", L"アカウントの削除を確認してください？"}},
    {ConfigText::NoFreeSlot,
     {L"No more account can be add!", L"不能增加更多账号了，超出限制。", L"不能增加更多帳號了，超出限制。",
      L"さらにアカウントを追加し、限界を超えることができます。"}},
    {ConfigText::CodecPriorityLabel,
     {L"Media Codecs Priority", L"媒体编码优先级", L"媒體編碼優先順序", L"メディアは、優先順位をエンコード"}},
    {ConfigText::ApplyButton, {L"&Apply", L"应用(&A)", L"應用(&A)", L"アプリケーション(&A)"}},
    {ConfigText::RecordPathLabel,
     {L"Call Recording Path", L"录音文件保存目录", L"錄音文件保存目錄", L"オーディオファイルのディレクトリ"}},
    {ConfigText::RecordPathRefused,
     {L"The path of this folder cannot be kept (too long, or with characters the system's character set "
      L"lacks). The recording folder stays as it was.",
      L"无法保存该文件夹的路径（路径过长，或含有系统字符集不支持的字符）。录音文件保存目录保持不变。",
      L"無法保存該資料夾的路徑（路徑過長，或含有系統字元集不支援的字元）。錄音文件保存目錄保持不變。",
      L"このフォルダーのパスは保存できません（長すぎるか、システムの文字セットにない文字を含みます）。"
      L"録音フォルダーは変更されません。"}},
    };
    // clang-format on
    return texts;
}

}  // namespace

const std::wstring& config_text(ConfigText id, int lang) { return pick_variant(table().at(id), lang); }

}  // namespace core
