#include "core/portal_login.h"

#include "app/records.h"

namespace core {

PortalLogin default_portal_login() {
    const int32_t slot = default_acc;
    if (slot < 0 || slot >= ACC_COUNT) return {};
    return {acc_table[slot].reg_user, acc_table[slot].reg_pwd};
}

}  // namespace core
