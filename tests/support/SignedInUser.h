#pragma once

#include <QString>

class DevBackend;
class QTemporaryDir;

// The user of a launch of the real binary who has signed in and been through the onboarding: the
// session in the desktop's keyring, and the settings of someone who finished the onboarding and
// allowed both permissions.
namespace SignedInUser {
// A session minted by the backend, stored where the application reads it at start.
bool storeSession(DevBackend& backend);
bool forgetSession();
// The settings file in the launch's folders (see LaunchedApplication).
bool writeOnboardedSettings(const QTemporaryDir& folders);
} // namespace SignedInUser
