// PathCursor: full paths of entries visited in index order, built once per folder. The entries
// of one folder lie next to each other in index order, so the cursor keeps the path of the
// folder it saw last and appends only the name for each entry in it; a path costs one copy of
// the name, and the folder's path is assembled again only when the folder changes.
// One cursor per thread (a scan makes one per chunk); the views it returns stay valid until its
// next call. Cost: O(name) per entry plus O(folder path) per change of folder.
#pragma once

#include <string>
#include <string_view>

#include "index/index.h"

namespace nimbalo {

class PathCursor {
public:
    explicit PathCursor(const Index& index) : ix_(index) {}

    // The folder's path with its trailing backslash.
    std::string_view folder(uint32_t link) {
        if (link != folder_ || !valid_) {
            text_.clear();
            ix_.append_folder_path(text_, link);
            folder_len_ = text_.size();
            folder_ = link;
            valid_ = true;
            changed_ = true;
        }
        return std::string_view(text_).substr(0, folder_len_);
    }

    // The entry's full path.
    std::string_view path(const IndexEntry& e) {
        folder(e.parent);
        text_.resize(folder_len_);
        text_ += ix_.name_of(e);
        return text_;
    }

    // True once after each change of folder (callers keep per-folder verdicts with it).
    bool folder_changed() {
        const bool c = changed_;
        changed_ = false;
        return c;
    }

private:
    const Index& ix_;
    std::string text_;
    size_t folder_len_ = 0;
    uint32_t folder_ = kRootParent;
    bool valid_ = false;
    bool changed_ = false;
};

}  // namespace nimbalo
