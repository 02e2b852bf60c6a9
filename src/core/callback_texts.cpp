#include "core/callback_texts.h"

#include <map>

#include "core/texts.h"

namespace core {
namespace {

const std::map<CallbackText, Variants>& table() {
    // One row a text, its four languages laid out by hand.
    // clang-format off
    static const std::map<CallbackText, Variants> texts = {
    {CallbackText::CallerLabel, {L"CB Caller", L"回电号码：", L"回電號碼：", L"コールバック番号："}},
    {CallbackText::CalleeLabel, {L"CB Callee", L"去电号码：", L"去電號碼：", L"番号を行く："}},
    {CallbackText::SubmitButton, {L"Submit", L"提交转拨请求", L"提交回撥請求", L"要求を送信する"}},
    {CallbackText::Submitted,
     {L"Callback request submited, Please Wait..", L"转拨请求提交成功，请等待您的电话响起..",
      L"回撥請求提交成功，請等待您的電話響起..",
      L"コールバック要求がお使いの携帯電話を待つリンギングをされてください、正常に提出.."}},
    };
    // clang-format on
    return texts;
}

}  // namespace

const std::wstring& callback_text(CallbackText id, int lang) { return pick_variant(table().at(id), lang); }

}  // namespace core
