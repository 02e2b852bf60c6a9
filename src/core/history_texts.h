// Localized texts of the call-history page: four variants each (English, simplified Chinese,
// traditional Chinese, Japanese), chosen by `lang` at the point of use; any `lang` other than 1,
// 2 or 3 gives English.
#pragma once

#include <string>

namespace core {

enum class HistoryText {
    FilterAll,  // radio buttons 1056, 1059, 1057, 1058
    FilterDialled,
    FilterAnswered,
    FilterMissed,
    ClearButton,
    CountEmpty,  // count line 1064 after Clear
    CountFormat,  // "%d": the list's rows
    Hint,
    ClearQuestion,
    ColumnNumber,  // list columns 0 to 4
    ColumnContact,
    ColumnTime,
    ColumnDuration,
    ColumnType,
    TypeDialled,  // column 4: dialled, not answered
    TypeDialledAnswered,
    TypeIncoming,  // incoming, not answered
    TypeIncomingAnswered,
};

const std::wstring& history_text(HistoryText id, int lang);

}  // namespace core
