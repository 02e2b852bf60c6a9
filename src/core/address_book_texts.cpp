#include "core/address_book_texts.h"

#include <map>

#include "core/texts.h"

namespace core {
namespace {

const std::map<AddressText, Variants>& table() {
    // One row a text, its four languages laid out by hand.
    // clang-format off
    static const std::map<AddressText, Variants> texts = {
    {AddressText::SyncQuestion,
     {L"Need sync to continue operate, sync now?",
      L"当前操作需要先下载同步联系人，确认网络正常进行同步操作吗？",
      L"当前操作需要先同步联系人，确认网络正常进行同步操作吗？",
      L"当前操作需要先同步联系人，确认网络正常进行同步操作吗？"}},
    {AddressText::UploadFailureQuestion,
     {L"Upload sync error, maybe network error or deleted on server, continue local data operate?\n"
      L"Notes: Download sync next time can automatic recover local missing data from server.\n",
      L"网络上传同步失败，可能网络错误或已在服务器上删除，是否继续本地操作？\n"
      L"提示：下次下载同步时会自动从服务器下载恢复本地缺失的数据。\n",
      L"网络上传同步失败，可能网络错误或已在服务器上删除，是否继续本地操作？\n"
      L"提示：下次下载同步时会自动从服务器下载恢复本地缺失的数据。\n",
      L"网络上传同步失败，可能网络错误或已在服务器上删除，是否继续本地操作？\n"
      L"提示：下次下载同步时可以从服务器下载恢复本地误删除的数据。\n"}},
    {AddressText::DeleteQuestion,
     {L"Delete this contact, are you sure?", L"删除该条地址本记录?", L"刪除該條地址本記錄?",
      L"記事の削除は、レコードを解決？"}},
    {AddressText::MenuDial, {L"Dial", L"呼叫", L"呼叫", L"呼叫"}},
    {AddressText::MenuDialBack, {L"&DialBack", L"转拨呼叫", L"回撥呼叫", L"コールバック"}},
    {AddressText::MenuEdit, {L"Edit", L"编辑", L"編輯", L"編輯"}},
    {AddressText::MenuDelete, {L"Delete", L"删除", L"刪除", L"刪除"}},
    {AddressText::MenuAdd, {L"Add Contact", L"新增联系人", L"新增聯繫人", L"新增聯繫人"}},
    {AddressText::SyncRunning,
     {L"Synchronizing contacts...", L"正在同步联系人...", L"正在同步聯繫人...", L"連絡先を同期しています..."}},
    {AddressText::ChangeRunning,
     {L"Sending the change to the server...", L"正在提交到服务器...", L"正在提交到伺服器...",
      L"サーバーに送信しています..."}},
    {AddressText::EditorGroup, {L"Group", L"分组", L"分組", L"グループ"}},
    {AddressText::EditorName, {L"Name", L"姓名", L"姓名", L"名前"}},
    {AddressText::EditorNumber, {L"Number", L"号码", L"號碼", L"番号"}},
    {AddressText::EditorDevice, {L"Device", L"设备", L"設備", L"機器"}},
    {AddressText::EditorApply, {L"&Apply", L"应用(&A)", L"應用(&A)", L"アプリケーション(&A)"}},
    {AddressText::EditorCancel, {L"&Cancel", L"取消(&C)", L"取消(&C)", L"キャンセル(&C)"}},
    };
    // clang-format on
    return texts;
}

template <size_t N>
std::array<std::wstring, N> pick_all(const std::array<Variants, N>& names, int lang) {
    std::array<std::wstring, N> out;
    for (size_t i = 0; i < N; ++i) out[i] = pick_variant(names[i], lang);
    return out;
}

}  // namespace

const std::wstring& address_text(AddressText id, int lang) { return pick_variant(table().at(id), lang); }

GroupNames group_names(int lang) {
    static const std::array<Variants, 7> names = {{
        {L"Family", L"家人", L"家人", L"ファミリー"},
        {L"Colleague", L"同事", L"同事", L"同僚"},
        {L"Classmate", L"同学", L"同學", L"学生"},
        {L"Friend", L"朋友", L"朋友", L"友達を見る"},
        {L"Kinsfolk", L"亲戚", L"親戚", L"親族"},
        {L"Customer", L"客户", L"客戶", L"お客様"},
        {L"Other", L"其他", L"其他", L"その他"},
    }};
    return pick_all(names, lang);
}

NumberTypeNames number_type_names(int lang) {
    static const std::array<Variants, 3> names = {{
        {L"Work Number", L"办公号码", L"辦公號碼", L"オフィス数"},
        {L"Family Number", L"家庭号码", L"家庭號碼", L"ホーム数"},
        {L"Other Number", L"其他号码", L"其他號碼", L"その他の番号"},
    }};
    return pick_all(names, lang);
}

DeviceTypeNames device_type_names(int lang) {
    static const std::array<Variants, 4> names = {{
        {L"Mobile Phone", L"移动话机", L"移動話機", L"携帯電話"},
        {L"PSTN Phone", L"固定话机", L"固定話機", L"修正携帯電話"},
        {L"VOIP Phone", L"网络话机", L"網路話機", L"インターネット電話"},
        {L"Other Phone", L"其他话机", L"其他話機", L"他の携帯電話"},
    }};
    return pick_all(names, lang);
}

ContactNames contact_names(int lang) { return {group_names(lang), number_type_names(lang), device_type_names(lang)}; }

}  // namespace core
