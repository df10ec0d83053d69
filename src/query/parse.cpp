// Parsing the query language: words joined by AND, `|` between single conditions or groups
// (binding tighter than the space), groups `< >` that nest, and `-`/`!` on a word or a group.
// Messages of the grammar (byte for byte): "empty query", "empty group",
// "unbalanced '<' or '>'", "'|' needs a term on both sides",
// "dupe: works on the whole query only", "too many terms (at most 64 in one query)"; the
// messages of single words are in fields.h. When a text has several faults, the one that starts
// first in the text is reported (too many terms is checked before anything else).
#include "query/fields.h"
#include "query/query.h"
#include "query/regex.h"
#include "query/tokenize.h"

namespace nimbalo {

namespace {

constexpr const char* kBothSides = "'|' needs a term on both sides";
constexpr const char* kDupeWhole = "dupe: works on the whole query only";

bool is_empty(const Conjunction& c) {
    return c.terms.empty() && c.excluded.empty() && c.exts.empty() && c.sizes.empty() && c.kind == Kind::Any &&
           c.conditions.empty();
}

// One operand: a word or a group.
struct Unit {
    bool is_group = false;
    WordMeaning word;
    size_t offset = 0;
    bool negated = false;                           // groups only
    std::shared_ptr<const Conjunction> group;
};

class Parser {
public:
    Parser(std::vector<Token> tokens, const WordSettings& settings) : tokens_(std::move(tokens)), settings_(settings) {}

    Result<Query> run(size_t text_size) {
        check_brackets();
        Query q;
        Conjunction& top = q;
        while (at_ < tokens_.size()) {
            if (tokens_[at_].type == TokenType::Close) {
                ++at_;  // unbalanced, reported by check_brackets
                continue;
            }
            parse_item(top, &q);
        }
        if (is_empty(q) && !q.dupe) report(text_size, "empty query");
        if (error_set_) return fail(std::move(error_));
        return q;
    }

private:
    void report(size_t offset, std::string message) {
        if (error_set_ && offset >= error_offset_) return;
        error_set_ = true;
        error_offset_ = offset;
        error_ = std::move(message);
    }
    bool past_error(size_t offset) const { return error_set_ && offset > error_offset_; }
    bool next_is(TokenType t) const { return at_ < tokens_.size() && tokens_[at_].type == t; }

    void check_brackets() {
        std::vector<size_t> open;
        for (const Token& t : tokens_) {
            if (t.type == TokenType::Open) open.push_back(t.offset);
            if (t.type != TokenType::Close) continue;
            if (open.empty()) report(t.offset, "unbalanced '<' or '>'");
            else open.pop_back();
        }
        if (!open.empty()) report(open.front(), "unbalanced '<' or '>'");
    }

    Unit parse_unit() {
        const Token& t = tokens_[at_++];
        Unit u;
        u.offset = t.offset;
        if (t.type == TokenType::Open) {
            u.is_group = true;
            u.negated = t.negated;
            auto group = std::make_shared<Conjunction>();
            bool content = false;
            while (at_ < tokens_.size() && !next_is(TokenType::Close)) content |= parse_item(*group, nullptr);
            if (next_is(TokenType::Close)) ++at_;
            if (!content) report(t.offset, "empty group");
            u.group = std::move(group);
            return u;
        }
        if (past_error(t.offset)) {
            u.word.shape = WordShape::Term;  // not read: an earlier fault is reported anyway
            return u;
        }
        auto m = read_word(t.text, settings_);
        if (!m) {
            report(t.offset, m.error());
            u.word.shape = WordShape::Term;  // stands in, so that no fault is reported after it
            return u;
        }
        u.word = std::move(*m);
        return u;
    }

    // One condition on its own: a side of `|`. False when it reads as nothing.
    bool standalone(Unit& u, Condition& c) {
        if (u.is_group) {
            c.type = CondType::Group;
            c.negated = u.negated;
            c.group = std::move(u.group);
            return true;
        }
        WordMeaning& w = u.word;
        c.negated = w.negated;
        switch (w.shape) {
            case WordShape::Nothing: return false;
            case WordShape::Dupe: report(u.offset, kDupeWhole); return true;
            case WordShape::Term: c.type = CondType::Term; c.has_term = true; c.term = std::move(w.term); return true;
            case WordShape::Exts: c.type = CondType::Exts; c.exts = std::move(w.exts); return true;
            case WordShape::Size: c.type = CondType::Size; c.size = w.size; return true;
            case WordShape::Type:
                c.type = CondType::Type;
                c.kind = w.kind;
                c.has_term = w.has_term;
                c.term = std::move(w.term);
                return true;
            case WordShape::Other: {
                const bool negated = c.negated;
                c = std::move(w.condition);
                c.negated = negated;
                return true;
            }
        }
        return false;
    }

    // Adds a unit to a list under the list rules. True when it is something (not `ext:` alone).
    bool add_to_list(Unit& u, Conjunction& list, Query* top) {
        if (u.is_group) {
            Condition c;
            standalone(u, c);
            list.conditions.push_back(std::move(c));
            return true;
        }
        WordMeaning& w = u.word;
        if (w.shape == WordShape::Nothing) return false;
        if (w.shape == WordShape::Dupe) {
            if (top == nullptr || w.negated || w.has_value) report(u.offset, kDupeWhole);
            else top->dupe = true;
            return true;
        }
        if (!w.negated) {
            switch (w.shape) {
                case WordShape::Term: list.terms.push_back(std::move(w.term)); return true;
                case WordShape::Exts:
                    for (auto& e : w.exts) list.exts.push_back(std::move(e));
                    return true;
                case WordShape::Size: list.sizes.push_back(w.size); return true;
                case WordShape::Type:
                    list.kind = w.kind;
                    if (w.has_term) list.terms.push_back(std::move(w.term));
                    return true;
                default: break;
            }
        } else if (w.shape == WordShape::Term) {
            list.excluded.push_back(std::move(w.term));
            return true;
        }
        Condition c;
        standalone(u, c);
        list.conditions.push_back(std::move(c));
        return true;
    }

    // A unit, or units joined by `|`, added to `list`. True when it adds something.
    bool parse_item(Conjunction& list, Query* top) {
        if (next_is(TokenType::Or)) {
            report(tokens_[at_].offset, kBothSides);
            ++at_;
            return true;
        }
        Unit first = parse_unit();
        if (!next_is(TokenType::Or)) return add_to_list(first, list, top);
        Condition any;
        any.type = CondType::Any;
        Condition side;
        if (!standalone(first, side)) report(first.offset, kBothSides);
        any.alternatives.push_back(std::move(side));
        while (next_is(TokenType::Or)) {
            const size_t bar = tokens_[at_++].offset;
            if (at_ >= tokens_.size() || next_is(TokenType::Or) || next_is(TokenType::Close)) {
                report(bar, kBothSides);
                continue;
            }
            Unit u = parse_unit();
            Condition c;
            if (!standalone(u, c)) report(u.offset, kBothSides);
            any.alternatives.push_back(std::move(c));
        }
        list.conditions.push_back(std::move(any));
        return true;
    }

    std::vector<Token> tokens_;
    WordSettings settings_;
    size_t at_ = 0;
    bool error_set_ = false;
    size_t error_offset_ = 0;
    std::string error_;
};

}  // namespace

bool term_on_path(const Term& t) {
    return std::visit([](const auto& x) { return x.on_path; }, t);
}

Result<Query> parse_query(std::string_view text, bool path_mode, const QueryContext& context) {
    std::vector<Token> tokens = tokenize_query(text);
    // Words and groups count toward the limit: each costs a test per entry (and bounds nesting).
    size_t counted = 0, regexes = 0;
    for (const Token& t : tokens) {
        counted += t.type == TokenType::Word || t.type == TokenType::Open;
        regexes += t.type == TokenType::Word && is_regex_word(t.text);
    }
    if (counted > kMaxQueryTerms)
        return fail("too many terms (at most " + std::to_string(kMaxQueryTerms) + " in one query)");
    WordSettings settings;
    settings.path_mode = path_mode;
    // All patterns of one query share one compiled-size budget.
    settings.regex_mem = regexes > 1 ? kRegexMaxMem / int64_t(regexes) : kRegexMaxMem;
    settings.context = &context;
    return Parser(std::move(tokens), settings).run(text.size());
}

}  // namespace nimbalo
