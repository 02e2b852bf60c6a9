// The portal login of the outgoing default account, taken on the user-interface thread for a
// request that runs elsewhere (the records may change meanwhile).
#pragma once

#include "webclient/portal_login.h"

namespace core {

// The default account's number and password; empty when there is no default account.
// User-interface thread.
PortalLogin default_portal_login();

}  // namespace core
