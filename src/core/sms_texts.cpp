#include "core/sms_texts.h"

#include <map>

#include "core/texts.h"

namespace core {
namespace {

const std::map<SmsText, Variants>& table() {
    // One row a text, its four languages laid out by hand.
    // clang-format off
    static const std::map<SmsText, Variants> texts = {
    {SmsText::NumberLabel, {L"Number:", L"电话号码：", L"電話號碼：", L"電話番号："}},
    {SmsText::SignLabel, {L"Sign:", L"签名：", L"簽名：", L"署名："}},
    {SmsText::SendButton, {L"Send", L"发送", L"發送", L"送信"}},
    {SmsText::DeleteButton, {L"Delete", L"删除", L"刪除", L"削除"}},
    {SmsText::ClearButton, {L"Clear", L"清除历史", L"清除歷史", L"履歴のクリア"}},
    {SmsText::ListLabel, {L"SMS history:", L"历史短信：", L"歷史短信：", L"SMSの歴史："}},
    {SmsText::ColumnNumber, {L"Number", L"电话号码", L"電話號碼", L"電話番号"}},
    {SmsText::ColumnContact, {L"Contact", L"联系人", L"聯繫人", L"お問い合わせ"}},
    {SmsText::SplitWarning,
     {L"SMS too long, split to send..", L"短信超出长度，将分割为多条发送..", L"短信超出長度，將分割為多條發送..",
      L"送信する複数のSMSに分割されます。.."}},
    {SmsText::TooManyRecipients,
     {L"only support 10 receiver..", L"最多可选取10个收信人..", L"最多可選取10個收信人..", L"10の受信者に選択.."}},
    {SmsText::DeleteQuestion,
     {L"Delete this sms?", L"是否删除本条历史短信？", L"是否刪除本條歷史短信？",
      L"このメッセージの履歴を削除するかどうか？"}},
    {SmsText::ClearQuestion,
     {L"Clear all sms?", L"是否清除所有历史短信？", L"是否清除所有歷史短信？",
      L"すべての歴史的テキストを消去するかどうか？"}},
    {SmsText::Sent, {L"SMS send OK.", L"短信发送成功。", L"短信發送成功。", L"正常に送信されたメッセージ。"}},
    };
    // clang-format on
    return texts;
}

}  // namespace

const std::wstring& sms_text(SmsText id, int lang) { return pick_variant(table().at(id), lang); }

}  // namespace core
