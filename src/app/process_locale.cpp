#include "app/process_locale.h"

#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstring>

namespace {

bool CharsetIsUtf8() {
    const char* set = nl_langinfo(CODESET);
    return std::strcmp(set, "UTF-8") == 0 || std::strcmp(set, "utf8") == 0;
}

// "ja_JP.eucJP@mod" → "ja_JP.UTF-8@mod"; "C" and "POSIX" have no UTF-8 twin of that name.
std::string Utf8Twin(const std::string& name) {
    if (name.empty() || name == "C" || name == "POSIX") return {};
    const size_t at = name.find('@');
    const std::string modifier = at == std::string::npos ? "" : name.substr(at);
    const std::string base = name.substr(0, std::min(name.find('.'), at));
    return base + ".UTF-8" + modifier;
}

}  // namespace

ProcessLocale SetProcessLocale() {
    ProcessLocale result;
    result.installed = std::setlocale(LC_ALL, "") != nullptr;
    if (!result.installed) {
        // Keep the categories whose locale is installed; the others stay "C".
        for (int category : {LC_CTYPE, LC_NUMERIC, LC_TIME, LC_COLLATE, LC_MONETARY, LC_MESSAGES})
            std::setlocale(category, "");
    }
    if (!CharsetIsUtf8()) {
        const char* now = std::setlocale(LC_CTYPE, nullptr);
        const std::string twin = Utf8Twin(now ? now : "");
        if (twin.empty() || !std::setlocale(LC_CTYPE, twin.c_str())) std::setlocale(LC_CTYPE, "C.UTF-8");
    }
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    result.ctype = ctype ? ctype : "";
    return result;
}
