// EntryView: everything the evaluator may ask of one index entry, and the one place that knows
// how entries are stored. Name, size, time and type are read from the entry itself; the full
// path and the parent folder's path come from the scan's PathCursor, which assembles a folder's
// path once for all the entries in it; the depth follows the parent links (no path text).
// Views returned by path() and parent_path() stay valid until the next call on the same cursor.
// Valid while its index is neither changed nor released. One per entry and thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "index/index.h"
#include "index/path_cursor.h"

namespace nimbalo {

class EntryView {
public:
    EntryView(const Index& index, uint32_t i, PathCursor& cursor) : ix_(index), e_(index.entries[i]), cursor_(cursor) {}

    std::string_view name() const { return ix_.name_of(e_); }
    bool is_dir() const { return e_.is_dir; }
    uint64_t size() const { return e_.size; }
    uint64_t modified() const { return e_.modified; }

    // "C:\dir\name" (no trailing backslash).
    std::string_view path() const { return cursor_.path(e_); }
    // The parent folder's path without its trailing backslash ("C:" for the root's children).
    std::string_view parent_path() const {
        const std::string_view folder = cursor_.folder(e_.parent);
        return folder.substr(0, folder.size() - 1);
    }
    // Path components below the root: C:\a is 1.
    uint32_t depth() const { return ix_.depth_of(e_) + 1; }

private:
    const Index& ix_;
    const IndexEntry& e_;
    PathCursor& cursor_;
};

}  // namespace nimbalo
