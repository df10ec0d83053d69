/*
 * Picks the start-up service step from injected checks in a fixed order: nothing to do, then an
 * in-process install when rights allow, else the elevated installer.
 */
#include "gui/window/ensure_service.h"

namespace nimbalo::gui {

EnsureService ensure_service(const EnsureServiceSystem& sys) {
    if (sys.is_installed_copy() && sys.service_answers()) return EnsureService::Nothing;
    if (sys.service_running_or_starting()) return EnsureService::Nothing;
    // The Status is used as the condition, so a failed in-process install reports InstallFailed
    // and never falls through to asking for elevation.
    if (sys.has_admin_rights()) return sys.install_in_process() ? EnsureService::Installed : EnsureService::InstallFailed;
    return sys.start_elevated_install() ? EnsureService::ElevationStarted : EnsureService::ElevationRefused;
}

}  // namespace nimbalo::gui
