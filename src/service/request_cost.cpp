#include "service/request_cost.h"

#include <array>
#include <string>

#include "service/http_request.h"

namespace nimbalo {

namespace {

// Fields whose mere presence makes a query costly.
constexpr std::array<std::string_view, 7> kCostlyFields = {"re:", "regex:", "path:", "parent:", "infolder:", "depth:", "dupe:"};
// Fields that are cheap alone (a type filter) and costly with a value (a test of the full path).
constexpr std::array<std::string_view, 2> kPathWithValue = {"file:", "folder:"};

bool ends_value(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '|' || c == '>'; }

}  // namespace

bool is_costly_query(std::string_view query, bool path_mode) {
    if (path_mode) return true;
    // ASCII folding is enough: no other character lower-cases to a letter of these field names.
    std::string text;
    text.reserve(query.size());
    for (const char c : query) {
        if (c == '"') continue;
        text.push_back(c >= 'A' && c <= 'Z' ? char(c + 32) : c);
    }
    if (text.find_first_of("\\/") != std::string::npos) return true;
    for (const std::string_view field : kCostlyFields)
        if (text.find(field) != std::string::npos) return true;
    for (const std::string_view field : kPathWithValue) {
        for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1)) {
            const size_t value = at + field.size();
            if (value < text.size() && !ends_value(text[value])) return true;
        }
    }
    return false;
}

RequestCost request_cost(std::string_view received, uint16_t port) {
    const http::Request req = http::parse_request(received, port);
    if (req.route != http::Route::Search) return RequestCost::Cheap;
    return is_costly_query(req.params.q, req.params.path) ? RequestCost::Costly : RequestCost::Cheap;
}

}  // namespace nimbalo
