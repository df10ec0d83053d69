// The per-entry test of a query: terms and conditions prepared once per search (needles folded,
// glob patterns lower-cased) and then applied to many entries from many worker threads.
// Term semantics: a Substring is contains_ci (or exact bytes when case-sensitive); a Glob runs
// the wildcard match with ASCII folding when pattern and text are ASCII, else over fully
// lower-cased bytes ('?' is then one byte); a Regex is an unanchored RE2 search.
// Whole-name, start, end and parent comparisons fold as contains_ci does (A-Z only when either
// side is ASCII, full lower-casing otherwise).
// Threads: a PreparedQuery is immutable once built; non-ASCII text is lower-cased into
// per-thread buffers, so evaluation allocates only for non-ASCII names.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "index/contains.h"
#include "query/entry_view.h"
#include "query/plan.h"
#include "query/query.h"

namespace nimbalo {

class PreparedTerm {
public:
    explicit PreparedTerm(const Term& term);
    bool on_path() const { return on_path_; }
    bool matches(std::string_view haystack) const;
    bool matches(const EntryView& e) const { return matches(on_path_ ? e.path() : e.name()); }

private:
    enum class Type : uint8_t { Ci, Exact, Glob, Regex } type_;
    bool on_path_ = false;
    bool pattern_ascii_ = true;
    CiNeedle needle_;
    std::string text_;     // exact text, or the glob pattern
    std::string lowered_;  // glob pattern fully lower-cased
    const re2::RE2* regex_ = nullptr;  // owned by the Query
};

// Text compared as a whole, a start or an end, folded as plain terms fold.
class FoldedText {
public:
    explicit FoldedText(std::string_view text);
    bool equals(std::string_view h) const;
    bool starts(std::string_view h) const;
    bool ends(std::string_view h) const;

private:
    bool ascii_ = true;
    std::string folded_;   // ASCII text, A-Z folded; else the text fully lower-cased
};

class PreparedConjunction;

class PreparedCondition {
public:
    explicit PreparedCondition(const Condition& c);
    ~PreparedCondition();
    PreparedCondition(PreparedCondition&&) noexcept;
    bool holds(const EntryView& e) const { return test(e) != negated_; }

private:
    bool test(const EntryView& e) const;

    const Condition* c_;
    bool negated_ = false;
    std::vector<PreparedTerm> term_;  // zero or one
    std::vector<FoldedText> text_;    // zero or one
    std::vector<PreparedCondition> alternatives_;
    std::unique_ptr<PreparedConjunction> group_;
};

class PreparedConjunction {
public:
    explicit PreparedConjunction(const Conjunction& c);
    bool accept(const EntryView& e) const;

private:
    const Conjunction& c_;
    std::vector<PreparedTerm> terms_;
    std::vector<PreparedTerm> excluded_;
    std::vector<PreparedCondition> conditions_;
};

class PreparedQuery {
public:
    PreparedQuery(const Query& q, const Plan& plan);
    // The general plan's test, in order: prefilter, kind, sizes, extension, terms, exclusions,
    // then the other conditions.
    bool accept(const EntryView& e) const;

private:
    bool prefilter_holds(std::string_view name) const;

    PreparedConjunction root_;
    bool has_prefilter_ = false;
    PrefilterFold prefilter_fold_ = PrefilterFold::ContainsCi;
    CiNeedle prefilter_;
    std::string prefilter_lowered_;
};

// The test of one term against one entry; path is read only when the term is on_path.
bool matches(const Term& term, std::string_view name, std::string_view path);

// Whether a name's extension (text after its last '.', fully lower-cased) is one of exts.
bool extension_matches(std::string_view name, const std::vector<std::string>& exts);

}  // namespace nimbalo
