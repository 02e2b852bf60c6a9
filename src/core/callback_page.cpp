#include "core/callback_page.h"

#include "app/account_number.h"
#include "app/records.h"
#include "app/text.h"
#include "core/callback_request.h"
#include "core/callback_texts.h"
#include "core/commands.h"
#include "core/ui_port.h"
#include "webclient/reply.h"

namespace core {

CallbackTexts callback_texts(int language) {
    return {callback_text(CallbackText::CallerLabel, language), callback_text(CallbackText::CalleeLabel, language),
            callback_text(CallbackText::SubmitButton, language)};
}

std::wstring callback_message(std::string_view reply, int language) {
    if (ReplyAccepted(reply)) return callback_text(CallbackText::Submitted, language);
    return AnsiToWide(reply);
}

CallbackPage::CallbackPage(CallbackView& view, RequestThread& requests)
    : view_(view), requests_(requests), ui_(*this) {}

CallbackPage::~CallbackPage() { ui_.revoke(); }

void CallbackPage::init() {
    view_.set_texts(callback_texts(lang));
    const int32_t slot = default_acc;
    const std::string number = slot >= 0 && slot < ACC_COUNT ? std::string(acc_table[slot].reg_user) : std::string();
    view_.set_number(NumberField::Caller, AnsiToWide(WithoutCountryPrefix(number)));
}

void CallbackPage::on_submit() {
    const std::wstring caller = view_.number(NumberField::Caller).substr(0, kCallbackNumberMax);
    const std::wstring callee = view_.number(NumberField::Callee).substr(0, kCallbackNumberMax);
    if (caller.empty() || callee.empty() || running_) return;
    running_ = true;
    view_.set_submit_enabled(false);
    requests_.run([caller = WideToAnsi(caller), callee = WideToAnsi(callee), page = ui_.handle()] {
        const std::string reply = request_callback(caller, callee);
        page.post([reply](CallbackPage& p) { p.show_answer(reply); });
    });
}

void CallbackPage::show_answer(const std::string& reply) {
    show_info(callback_message(reply, lang));
    running_ = false;
    view_.set_submit_enabled(true);
}

void CallbackPage::on_pick(NumberField target) {
    pick_target_ = target;
    picker_.open([this](const std::vector<ContactItem>& items) { return view_.choose_contact(items); },
                 [this](int command) { on_number_picked(command); });
}

void CallbackPage::set_pick_forward(std::function<void(int)> forward) { picker_.set_forward(std::move(forward)); }

void CallbackPage::on_number_picked(int command) {
    if (const ContactItem* item = picker_.find(command)) view_.set_number(pick_target_, item->number);
}

void CallbackPage::set_callee(const std::wstring& number) { view_.set_number(NumberField::Callee, number); }

}  // namespace core
