// Fuzz target: index.bin images. Any input must either be rejected with a message or give an index
// whose every entry has a name and a path ending in it; an accepted index must serialise to bytes
// that load back to exactly the same index.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "index/index_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1 << 20)) return 0;  // bigger images add time, not coverage
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto r = nimbalo::parse_index_file(bytes, 'C');
    if (!r) {
        if (r.error().empty()) std::abort();
        return 0;
    }
    if (!nimbalo::entries_in_arena_order(*r)) std::abort();
    for (const auto& e : r->entries) {
        const std::string path = r->path_of(e);
        const auto name = r->name_of(e);
        if (name.size() != e.name_len || name.empty() || !path.ends_with("\\" + std::string(name))) std::abort();
    }
    const auto again = nimbalo::parse_index_file(nimbalo::serialize_index(*r), 'C');
    if (!again || again->names != r->names || again->entries != r->entries || again->ghosts != r->ghosts) std::abort();
    return 0;
}
