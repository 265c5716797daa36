/*
 * Runs InstallAppIdentity as one step of the members' construction order.
 */
#include "app/services.h"

#include "support/app_identity.h"

TServices::Identity::Identity() {
    InstallAppIdentity();
}

TServices::TServices() = default;
