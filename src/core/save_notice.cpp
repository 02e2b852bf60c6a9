#include "core/save_notice.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/records.h"
#include "app/text.h"
#include "core/texts.h"
#include "core/ui_port.h"

namespace core {

void report_save(bool saved) {
    static std::atomic<uint64_t> told_run{~uint64_t{0}};
    const uint64_t run = ui_run();
    if (saved || told_run.exchange(run) == run) return;
    const std::wstring text = localized(Text::SaveFailed, lang);
    if (!has_ui_port()) {
        std::fprintf(stderr, "%s\n", WideToAnsi(text).c_str());
        return;
    }
    if (ui_dispatcher().is_ui_thread())
        show_info(text);
    else
        ui_dispatcher().post([text] { show_info(text); });
}

}  // namespace core
