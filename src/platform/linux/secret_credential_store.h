// Linux credential store on the desktop keyring through libsecret (the Secret Service D-Bus
// interface, served by gnome-keyring, KeePassXC and others).
#pragma once

#include <memory>

#include "platform/credential_store.h"

namespace thumbdeck {

std::shared_ptr<CredentialStore> make_secret_service_credential_store();

}  // namespace thumbdeck
