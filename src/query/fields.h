// One word of a query read on its own: a plain term or one field with its value. The grammar
// (parse.cpp) then adds it to its list under the list rules, or makes it one side of `|`.
// Messages (byte for byte): "empty term", "regex: needs a pattern after it", "regex: {error}",
// "'{v}' is not a size — try size:>10mb, size:<1kb or size:1mb..8mb" (an em dash),
// "'{v}' is not a date: try dm:today, dm:last7days or dm:2026-01..2026-03",
// "'{v}' is not a depth: try depth:2 or depth:<=3", "'{v}' is not a length: try len:<=8 or len:10..20".
// Pure; thread-safe.
#pragma once

#include <string_view>

#include "common/result.h"
#include "query/query.h"

namespace nimbalo {

enum class WordShape : uint8_t {
    Nothing,  // adds nothing (ext: with no extension)
    Term,     // `term`
    Exts,     // `exts`
    Size,     // `size`
    Type,     // `kind`, with `term` (on the path) when the value is not empty
    Other,    // `condition`
    Dupe,     // dupe: (with `has_value` when a value follows)
};

struct WordMeaning {
    WordShape shape = WordShape::Nothing;
    bool negated = false;
    bool has_term = false;
    bool has_value = false;
    Term term;
    std::vector<std::string> exts;
    SizeFilter size;
    Kind kind = Kind::Any;
    Condition condition;  // Other: complete but for its negation
};

struct WordSettings {
    bool path_mode = false;
    int64_t regex_mem = 0;  // this pattern's share of the query's compiled-size budget
    const QueryContext* context = nullptr;
};

// Whether the word (negation mark included) is a regex: or re: word.
bool is_regex_word(std::string_view word);

Result<WordMeaning> read_word(std::string_view word, const WordSettings& settings);

// The extensions of a type macro such as "pic" (lower-case), or nullptr for any other word.
const std::vector<std::string>* macro_extensions(std::string_view field);

}  // namespace nimbalo
