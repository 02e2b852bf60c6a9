#include "core/sms_page.h"

#include "app/deployment.h"
#include "app/records.h"
#include "app/text.h"
#include "core/save_notice.h"
#include "core/sms_compose.h"
#include "core/sms_request.h"
#include "core/sms_texts.h"
#include "core/ui_port.h"
#include "webclient/reply.h"

namespace core {

SmsTexts sms_texts(int language) {
    auto t = [language](SmsText id) { return sms_text(id, language); };
    return {t(SmsText::NumberLabel),  t(SmsText::SignLabel),  t(SmsText::SendButton),
            t(SmsText::DeleteButton), t(SmsText::ClearButton), t(SmsText::ListLabel),
            {t(SmsText::ColumnNumber), t(SmsText::ColumnContact), L""}};
}

std::wstring sms_message(std::string_view reply, int language) {
    if (ReplyAccepted(reply)) return sms_text(SmsText::Sent, language);
    return AnsiToWide(reply);
}

SmsPage::SmsPage(SmsView& view, RequestThread& requests) : view_(view), requests_(requests), ui_(*this) {}

SmsPage::~SmsPage() { ui_.revoke(); }

void SmsPage::init() {
    view_.set_texts(sms_texts(lang));
    reload();
}

void SmsPage::on_send() {
    if (running_) return;
    auto read = [this](SmsField field, size_t max_units) {
        const std::wstring text = view_.field(field);
        return std::wstring(CutToUtf16Units(text, max_units));
    };
    const std::wstring to = read(SmsField::Recipients, kSmsRecipientsMax);
    const std::wstring text = read(SmsField::Text, kSmsTextMax);
    const std::wstring sign = read(SmsField::Signature, kSmsSignatureMax);
    if (to.empty() || text.empty()) return;

    SmsRequest request;
    request.host = cur_server_host;
    request.port = deployment().web_port;
    request.to = WideToUtf8(to);
    request.text = WideToUtf8(text);
    request.sign = WideToUtf8(sign);
    if (default_acc >= 0 && default_acc < ACC_COUNT) {
        request.user = acc_table[default_acc].reg_user;
        request.password = acc_table[default_acc].reg_pwd;
    }
    // Kept before it goes, whatever the service answers; a refused insert is reported and the
    // message goes all the same.
    report_save(sms_store(WideToAnsi(to), request.text, request.sign));

    running_ = true;
    view_.set_send_enabled(false);
    requests_.run([request = std::move(request), page = ui_.handle()] {
        const std::string reply = send_sms(request);
        page.post([reply](SmsPage& p) { p.show_answer(reply); });
    });
}

void SmsPage::show_answer(const std::string& reply) {
    show_info(sms_message(reply, lang));
    running_ = false;
    view_.set_send_enabled(true);
    reload();
}

void SmsPage::on_text_changed() {
    const std::wstring text = view_.field(SmsField::Text);
    const SmsCount count = sms_count(text);
    view_.set_warning(count.too_long ? sms_text(SmsText::SplitWarning, lang) : std::wstring());
    view_.set_counter(count.counter);
}

void SmsPage::on_pick() {
    picker_.open([this](const std::vector<ContactItem>& items) { return view_.choose_contact(items); },
                 [this](int command) { on_recipient_picked(command); });
}

void SmsPage::set_pick_forward(std::function<void(int)> forward) { picker_.set_forward(std::move(forward)); }

void SmsPage::on_recipient_picked(int command) {
    const ContactItem* item = picker_.find(command);
    if (!item) return;
    const std::wstring recipients = view_.field(SmsField::Recipients);
    const std::wstring_view field = CutToUtf16Units(recipients, kSmsRecipientsMax);
    if (recipient_pieces(field) >= kSmsRecipientsPicked) {
        show_info(sms_text(SmsText::TooManyRecipients, lang));
        return;
    }
    view_.set_field(SmsField::Recipients, append_recipient(field, item->label));
    view_.show_field_end(SmsField::Recipients);
}

void SmsPage::reload() {
    sms_list(&rows_);  // a read error leaves the rows read before it
    view_.show_rows(rows_.size());
    if (rows_.empty()) return;
    selected_id_ = rows_.front().id;
    view_.select_row(0);
    show_message(selected_id_);
}

void SmsPage::on_item_changed(long row) {
    if (row < 0 || static_cast<size_t>(row) >= rows_.size()) return;
    selected_id_ = rows_[static_cast<size_t>(row)].id;
    show_message(selected_id_);
}

void SmsPage::show_message(int64_t id) {
    const std::optional<SmsMessage> message = sms_find(id);
    if (!message) return;
    view_.set_field(SmsField::Recipients, AnsiToWide(message->sendto));
    view_.set_field(SmsField::Text, Utf8ToWide(message->content));
    view_.set_field(SmsField::Signature, Utf8ToWide(message->mark));
}

void SmsPage::on_delete() {
    if (selected_id_ >= 0) {
        if (!ask_question(sms_text(SmsText::DeleteQuestion, lang))) return;
        report_save(sms_delete(selected_id_));
        selected_id_ = -1;
    }
    reload();
}

void SmsPage::on_clear() {
    if (!ask_question(sms_text(SmsText::ClearQuestion, lang))) return;
    report_save(sms_clear());
    selected_id_ = -1;
    reload();
}

std::wstring SmsPage::cell(size_t row, SmsColumn column) const {
    if (row >= rows_.size()) return {};
    const SmsListRow& r = rows_[row];
    switch (column) {
    case SmsColumn::Recipients: return AnsiToWide(r.sendto);
    case SmsColumn::Contact: return r.name.empty() ? L"--" : AnsiToWide(r.name);
    case SmsColumn::Time: return AnsiToWide(r.sendtime);
    }
    return {};
}

}  // namespace core
