// Localized texts of the call-back page: four variants each (English, simplified Chinese,
// traditional Chinese, Japanese), chosen by `lang` at the point of use; any `lang` other than 1,
// 2 or 3 gives English.
#pragma once

#include <string>

namespace core {

enum class CallbackText {
    CallerLabel,
    CalleeLabel,
    SubmitButton,
    Submitted,  // the service took the request
};

const std::wstring& callback_text(CallbackText id, int lang);

}  // namespace core
