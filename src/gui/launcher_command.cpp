/*
 * Forwards the launcher command to the GUI launcher, passing the tray-start flag through.
 */
#include "gui/launcher_command.h"

#include "gui/window/launcher.h"

namespace nimbalo {

Status cmd_launcher(bool tray_start) { return gui::run_launcher(tray_start); }

}  // namespace nimbalo
