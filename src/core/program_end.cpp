#include "core/program_end.h"

#include "app/config_db.h"
#include "core/registration.h"
#include "core/save_notice.h"
#include "core/ui_port.h"
#include "sipua/sipua.h"

namespace core {

void end_program() {
    begin_program_end();
    report_save(SaveSystemAndCodecs());
    cancel_registration_retries();
    sipua::destroy();
}

}  // namespace core
