#include "core/program_end.h"

#include "app/config_db.h"
#include "core/registration.h"
#include "core/save_notice.h"
#include "core/ui_port.h"
#include "sipua/sipua.h"

namespace core {

void end_program(EndSaves saves) {
    begin_program_end();
    if (saves == EndSaves::Settings) report_save(SaveSystemAndCodecs());
    cancel_registration_retries();
    if (sipua::is_created()) sipua::destroy();
}

}  // namespace core
