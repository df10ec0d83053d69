// PathCursor: full paths of entries visited in index order, built once per folder. The entries
// of one folder lie next to each other in index order, so the cursor keeps the path of the
// folder it saw last and appends only the name for each entry in it; a path costs one copy of
// the name, and the folder's path is assembled again only when the folder changes.
// One cursor per thread (a scan makes one per chunk); the views it returns stay valid until its
// next call. Cost: O(name) per entry plus O(folder path) per change of folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "index/index.h"

namespace nimbalo {

class PathCursor {
public:
    explicit PathCursor(const Index& index) : ix_(index) {}

    // The folder's path with its trailing backslash. Moving to another folder keeps the part of
    // the path the two share and appends the rest.
    std::string_view folder(uint32_t link) {
        if (!valid_ || link != folder_) move_to(link);
        return std::string_view(text_).substr(0, offsets_.back());
    }

    // The entry's full path.
    std::string_view path(const IndexEntry& e) {
        folder(e.parent);
        text_.resize(offsets_.back());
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
    void move_to(uint32_t link) {
        want_.clear();
        for (uint32_t l = link; l != kRootParent && want_.size() < kMaxDepth; l = ix_.link_parent(l)) want_.push_back(l);
        if (!valid_) {
            text_ = ix_.root_path();
            chain_.clear();
            offsets_.assign(1, text_.size());
            valid_ = true;
        }
        const size_t depth = want_.size();
        size_t common = 0;
        while (common < chain_.size() && common < depth && chain_[common] == want_[depth - 1 - common]) ++common;
        chain_.resize(common);
        offsets_.resize(common + 1);
        text_.resize(offsets_.back());
        for (size_t k = common; k < depth; ++k) {
            const uint32_t l = want_[depth - 1 - k];
            chain_.push_back(l);
            text_ += ix_.link_name(l);
            text_ += '\\';
            offsets_.push_back(text_.size());
        }
        folder_ = link;
        changed_ = true;
    }

    const Index& ix_;
    std::string text_;
    std::vector<uint32_t> chain_;    // the folder's links from the top down
    std::vector<size_t> offsets_;    // text length after the root and after each level of chain_
    std::vector<uint32_t> want_;     // scratch: the new folder's links from the bottom up
    uint32_t folder_ = kRootParent;
    bool valid_ = false;
    bool changed_ = false;
};

}  // namespace nimbalo
