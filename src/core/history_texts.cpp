#include "core/history_texts.h"

#include <map>

#include "core/texts.h"

namespace core {
namespace {

const std::map<HistoryText, Variants>& table() {
    // One row a text, its four languages laid out by hand.
    // clang-format off
    static const std::map<HistoryText, Variants> texts = {
    {HistoryText::FilterAll, {L"ALL", L"所有通话记录", L"所有通話記錄", L"すべての通話記録"}},
    {HistoryText::FilterDialled, {L"Dialed Calls", L"呼出电话", L"呼出電話", L"発信呼び出しを"}},
    {HistoryText::FilterAnswered, {L"Answered Call In", L"呼入接通", L"呼入接通", L"の着信接続を呼び出す"}},
    {HistoryText::FilterMissed, {L"Missed Calls", L"呼入未接", L"呼入未接", L"不在着信"}},
    {HistoryText::ClearButton, {L"&Clear", L"删除(&C)", L"刪除(&C)", L"削除(&C)"}},
    {HistoryText::CountEmpty, {L"Count: n/a", L"统计: n/a", L"統計: n/a", L"統計: n/a"}},
    {HistoryText::CountFormat, {L"Count: %d", L"统计: %d", L"統計: %d", L"統計: %d"}},
    {HistoryText::Hint,
     {L"(** double click history to redial..)", L"(* 双击通话记录重拨..)", L"(* 雙擊通話記錄重撥..)",
      L"(* をダブルクリックコールログをリダイヤル..)"}},
    {HistoryText::ClearQuestion,
     {L"Clear Selected type history?", L"删除选中类型的通话记录?", L"刪除選中類型的通話記錄?",
      L"削除コールレコードの選択されたタイプ？"}},
    {HistoryText::ColumnNumber, {L"Number", L"电话号码", L"電話號碼", L"電話番号"}},
    {HistoryText::ColumnContact, {L"Contact", L"联系人", L"聯繫人", L"お問い合わせ"}},
    {HistoryText::ColumnTime, {L"Call Time", L"呼叫时间", L"呼叫時間", L"通話時間"}},
    {HistoryText::ColumnDuration, {L"Duration", L"通话时长", L"通話時長", L"講演時間"}},
    {HistoryText::ColumnType, {L"Call Type", L"呼叫类型", L"呼叫類型", L"コールタイプ"}},
    {HistoryText::TypeDialled, {L"Dial Out", L"呼出电话", L"呼出電話", L"発信呼び出しを"}},
    {HistoryText::TypeDialledAnswered,
     {L"Dial Out(Answered)", L"呼出电话 (接通)", L"呼出電話 (接通)", L"Outgoingは、（接続）を呼び出す"}},
    {HistoryText::TypeIncoming, {L"Call IN", L"呼入电话", L"呼入電話", L"着信呼び出しを"}},
    {HistoryText::TypeIncomingAnswered,
     {L"Call In(Answered)", L"呼入电话 (接通)", L"呼入電話 (接通)", L"の着信（接続）を呼び出す"}},
    };
    // clang-format on
    return texts;
}

}  // namespace

const std::wstring& history_text(HistoryText id, int lang) { return pick_variant(table().at(id), lang); }

}  // namespace core
