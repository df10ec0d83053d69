#include "platform/own_file.h"

#include "platform/large_buffer.h"

namespace nimbalo::platform {

Result<std::string> read_own_file(const std::string& path, uint64_t max_bytes, std::string* planted) {
    auto f = open_own_file(path, OwnOpen::read, planted);
    if (!f) return std::move(f).take_error();
    std::string out;
    // One allocation at the final size, as read_file does: an index of a hundred megabytes.
    if (auto size = f->size(); size && *size <= max_bytes) reserve_huge(out, size_t(*size));
    char buf[65536];
    for (;;) {
        auto n = f->read(buf);
        if (!n) return std::move(n).take_error();
        if (*n == 0) break;
        if (out.size() + *n > max_bytes) return fail("file is larger than " + std::to_string(max_bytes) + " bytes: " + path);
        out.append(buf, *n);
    }
    return out;
}

}  // namespace nimbalo::platform
