/*
 * Builds the MCP tool list with five tools. Each tool is an object holding a name, a description
 * and an inputSchema of type object, whose properties come from prop. Only search and
 * get_file_info carry a required list.
 */
#include "mcp/tool_list.h"

namespace nimbalo::mcp {

namespace {

// A property schema, e.g. prop("integer", "Max events. Default 50.") gives
// {"type":"integer","description":"Max events. Default 50."}.
Json prop(const char* type, const char* description) { return Json{{"type", type}, {"description", description}}; }

Json tool(const char* name, const char* description, Json properties, Json required) {
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    // A null required (Json()) leaves the key out altogether, as for list_drives, reindex and
    // recent_changes; an array names the properties a call must give.
    if (!required.is_null()) schema["required"] = std::move(required);
    Json t = Json::object();
    t["name"] = name;
    t["description"] = description;
    t["inputSchema"] = std::move(schema);
    return t;
}

// A raw string, so the backslashes in regex:^scan\d+ and path:\Users\me reach the client as
// written.
constexpr const char* kSearchDescription =
    R"(Instant search over every indexed NTFS file/folder name, served from RAM. Words are AND-ed (space separated), "quoted phrases" match with spaces, *.log and setup? are globs, regex:^scan\d+ is a regular expression, path:\Users\me matches the full path, ext:jpg,png filters by extension, size:>10mb / size:1kb..4kb filter by size, folder: and file: filter by type, and -draft excludes. Also a|b is OR (tighter than the space), <a b> groups and -<a b> excludes a group, dm:today / dm:last7days / dm:2026-01..2026-03 filter by modified date, parent:C:\dir lists a folder, depth:<=2, wfn:name.txt (whole name), startwith:, endwith:, len:<=8, size:tiny..gigantic, pic: audio: video: doc: zip: exe: pick file types, and dupe: keeps duplicated names. Returns matching full paths, sizes and modified times; an unreadable query comes back as a tool error rather than an empty list.)";

}  // namespace

Json tool_list() {
    Json search_props = Json::object();
    // This is a short summary; the search tool's own description carries the full query syntax.
    search_props["query"] = prop("string",
        "Search text. Plain word = substring of the name; words are AND-ed; *.ext globs, regex:..., path:..., "
        "ext:a,b, size:>10mb, folder:, file:, and -word to exclude.");
    search_props["drive"] = prop("string", "Drive letter, e.g. C. Defaults to the last indexed drive.");
    search_props["limit"] = prop("integer", "Max results. Default 100.");
    search_props["path"] = prop("boolean", "If true, match against the full path instead of just the name.");

    Json info_props = Json::object();
    info_props["path"] = prop("string", R"(Full path, e.g. C:\Users\me\file.txt.)");

    Json reindex_props = Json::object();
    reindex_props["drive"] = prop("string", "Drive letter to index, e.g. C.");

    Json changes_props = Json::object();
    changes_props["drive"] = prop("string", "Drive letter, e.g. C.");
    changes_props["count"] = prop("integer", "Max events. Default 50.");

    Json tools = Json::array();
    tools.push_back(tool("search", kSearchDescription, std::move(search_props), Json::array({"query"})));
    tools.push_back(tool("get_file_info", "Look up one file or folder by exact full path.", std::move(info_props),
                         Json::array({"path"})));
    // Json::object() gives an empty properties map, so the tool takes no arguments.
    tools.push_back(tool("list_drives", "List NTFS volumes available for indexing.", Json::object(), Json()));
    tools.push_back(tool("reindex", "Rebuild the in-memory index from the NTFS MFT (takes a few seconds).",
                         std::move(reindex_props), Json()));
    tools.push_back(tool("recent_changes",
                         "Read the latest file create/delete/rename events from the NTFS USN Change Journal.",
                         std::move(changes_props), Json()));
    // The whole answer is {"tools": [...]}, with the tools in the order they were pushed above.
    return Json{{"tools", std::move(tools)}};
}

}  // namespace nimbalo::mcp
