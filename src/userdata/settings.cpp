#include "userdata/settings.h"

#include <nlohmann/json.hpp>

#include "userdata/activity_log.h"
#include "platform/own_file.h"
#include "platform/system.h"

namespace nimbalo {

namespace {
// Far above anything the launcher writes; a bigger file is not ours and reads as enabled.
constexpr uint64_t kMaxSettingsBytes = 1 << 20;
}  // namespace

bool mcp_enabled_in(const std::string& folder) {
    if (!prepare_data_folder(folder)) return true;
    // A FIFO here would hold the MCP server before its first answer: never opened, removed.
    std::string planted;
    auto bytes = platform::read_own_file(platform::join_path(folder, "settings.json"), kMaxSettingsBytes, &planted);
    if (!planted.empty()) log_line_in(folder, "settings.json was " + planted + ": removed (the MCP server counts as enabled)");
    if (!bytes) return true;
    const auto doc = nlohmann::json::parse(*bytes, nullptr, false);
    if (!doc.is_object()) return true;
    const auto it = doc.find("mcp_enabled");
    return !(it != doc.end() && it->is_boolean() && !it->get<bool>());
}

bool mcp_enabled() { return mcp_enabled_in(data_folder()); }

Result<bool> set_mcp_enabled_in(const std::string& folder, bool shown_enabled) {
    const bool now = !shown_enabled;
    if (auto st = prepare_data_folder(folder); !st) return fail("cannot write settings: " + st.error());
    const std::string path = platform::join_path(folder, "settings.json");
    // The new file is renamed in, which a folder standing at the name would refuse every time.
    if (auto was = platform::remove_if_planted(path); !was) return fail("cannot write settings: " + was.error());
    else if (!was->empty()) log_line_in(folder, "settings.json was " + *was + ": replaced");
    nlohmann::json doc = nlohmann::json::object();
    doc["mcp_enabled"] = now;
    const std::string text = doc.dump(2) + "\n";
    if (auto st = platform::write_file_atomic(path, text); !st)
        return fail("cannot write settings: " + st.error());
    log_line_in(folder, now ? "settings: MCP server enabled by the launcher" : "settings: MCP server disabled by the launcher");
    return now;
}

Result<bool> set_mcp_enabled(bool shown_enabled) { return set_mcp_enabled_in(data_folder(), shown_enabled); }

}  // namespace nimbalo
