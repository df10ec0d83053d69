/*
 * Reads one query word into a WordMeaning, or an Error whose text quotes the offending value.
 * read_word strips one leading negation mark and splits at the first colon. When the lower-cased
 * prefix is a known field or a type macro, read_field sends the value to a small parser for sizes,
 * counts, extension lists, names, parents, dates or regexes. Any other word becomes a plain term
 * through make_plain_term. Negation is set on the result only at the end, so the helpers never see
 * it.
 */
#include "query/fields.h"

#include <charconv>

#include "common/unicode.h"
#include "query/dates.h"
#include "query/regex.h"
#include "query/white_space.h"

namespace nimbalo {

namespace {

// The tail carries the closing quote and the hint, so every value message starts with the quoted
// input as the user typed it.
Error value_error(std::string_view value, std::string_view tail) {
    std::string text = "'";
    text.append(value);
    text.append(tail);
    return fail(std::move(text));
}

Error size_error(std::string_view value) {
    return value_error(value, "' is not a size \xE2\x80\x94 try size:>10mb, size:<1kb or size:1mb..8mb");
}

// Size words: each is a range of its own (KB = 1,024 bytes).
bool size_word(std::string_view word, SizeFilter& f) {
    constexpr uint64_t kb = 1024, mb = 1024 * 1024;
    struct Word {
        std::string_view name;
        SizeFilter filter;
    };
    // Each lower bound is one past the previous upper bound, so the ranges do not overlap; small,
    // for example, is 10241..102400 bytes.
    static constexpr Word kWords[] = {
        {"empty", {SizeOp::Eq, 0, 0}},
        {"tiny", {SizeOp::Range, 1, 10 * kb}},
        {"small", {SizeOp::Range, 10 * kb + 1, 100 * kb}},
        {"medium", {SizeOp::Range, 100 * kb + 1, mb}},
        {"large", {SizeOp::Range, mb + 1, 16 * mb}},
        {"huge", {SizeOp::Range, 16 * mb + 1, 128 * mb}},
        {"gigantic", {SizeOp::Gt, 128 * mb, 0}},
    };
    // The caller has already lower-cased the word, so "Tiny" finds the tiny entry.
    for (const Word& w : kWords) {
        if (w.name == word) {
            f = w.filter;
            return true;
        }
    }
    return false;
}

// A leading comparison operator, removed from `rest`; `bare` when there is none.
SizeOp take_operator(std::string_view& rest, SizeOp bare) {
    // Two-character operators come before their one-character prefixes, so ">=5" reads as Ge with
    // "5" left, not Gt with "=5".
    static constexpr std::pair<std::string_view, SizeOp> kOps[] = {
        {">=", SizeOp::Ge}, {"<=", SizeOp::Le}, {">", SizeOp::Gt}, {"<", SizeOp::Lt}, {"=", SizeOp::Eq}};
    for (const auto& [text, op] : kOps) {
        if (rest.starts_with(text)) {
            rest.remove_prefix(text.size());
            return op;
        }
    }
    return bare;
}

Result<SizeFilter> parse_size_filter(std::string_view value) {
    const std::string_view t = trim_white_space(value);
    SizeFilter f;
    // Size words are tried before ranges and operators, after full lower-casing of the trimmed
    // value.
    if (size_word(to_lower_full(t), f)) return f;
    if (const size_t dots = t.find(".."); dots != std::string_view::npos) {
        auto lo = parse_size(t.substr(0, dots));
        auto hi = parse_size(t.substr(dots + 2));
        // Both ends must parse; the message quotes the untrimmed value, not t.
        if (!lo || !hi) return size_error(value);
        return SizeFilter{SizeOp::Range, *lo, *hi};
    }
    std::string_view rest = t;
    // With no operator a size means at least that much: "10mb" becomes Ge 10 MB.
    f.op = take_operator(rest, SizeOp::Ge);
    auto bound = parse_size(rest);
    if (!bound) return size_error(value);
    f.bound = *bound;
    return f;
}

bool parse_count(std::string_view text, uint64_t& out) {
    if (text.empty()) return false;
    // The digit check rejects signs, spaces and the empty string before from_chars; from_chars
    // then reports too-large values through ec, so a number past uint64_t fails too.
    for (char c : text)
        if (c < '0' || c > '9') return false;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

// depth: and len: values: an operator and a number, a range a..b, or a bare number (exactly).
bool parse_count_filter(std::string_view value, CountFilter& f) {
    // Unlike size:, a bare number here means exactly: "depth:3" is Eq 3, and "len:10..20" is Range
    // with bound 10 and upper 20.
    std::string_view t = trim_white_space(value);
    if (const size_t dots = t.find(".."); dots != std::string_view::npos) {
        f.op = SizeOp::Range;
        return parse_count(t.substr(0, dots), f.bound) && parse_count(t.substr(dots + 2), f.upper);
    }
    f.op = take_operator(t, SizeOp::Eq);
    return parse_count(t, f.bound);
}

// Splits a comma list, trims each piece, drops leading dots and lower-cases it; empty pieces are
// dropped, so " .JPG, png,," gives {"jpg", "png"}.
std::vector<std::string> split_exts(std::string_view value) {
    std::vector<std::string> exts;
    size_t from = 0;
    for (;;) {
        const size_t comma = value.find(',', from);
        // With no comma left, npos as the length takes the rest of the value.
        std::string_view piece = trim_white_space(value.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
        while (!piece.empty() && piece.front() == '.') piece.remove_prefix(1);
        std::string ext = to_lower_full(piece);
        if (!ext.empty()) exts.push_back(std::move(ext));
        if (comma == std::string_view::npos) break;
        from = comma + 1;
    }
    return exts;
}

bool has_separator(std::string_view t) { return t.find_first_of("\\/") != std::string_view::npos; }

// Splits at each single space; it is given only the fixed macro lists.
std::vector<std::string> words_of(std::string_view list) {
    std::vector<std::string> out;
    size_t from = 0;
    while (from < list.size()) {
        size_t space = list.find(' ', from);
        if (space == std::string_view::npos) space = list.size();
        out.emplace_back(list.substr(from, space - from));
        from = space + 1;
    }
    return out;
}

// Wraps a finished Condition; read_word sets the negation afterwards.
Result<WordMeaning> other(Condition c) {
    WordMeaning m;
    m.shape = WordShape::Other;
    m.condition = std::move(c);
    return m;
}

// wfn:/exact:, startwith:, endwith:. A whole-name value with * or ? is a glob over the name.
Result<WordMeaning> name_condition(std::string_view value, NameMode mode) {
    if (value.empty()) return fail("empty term");
    Condition c;
    c.type = CondType::Name;
    c.mode = mode;
    c.text = std::string(value);
    // Only a whole-name value with a wildcard also gets a glob over the name (not the path); start
    // and end values keep '*' and '?' as literal text.
    if (mode == NameMode::Whole && value.find_first_of("*?") != std::string_view::npos) {
        c.has_term = true;
        c.term = GlobTerm{std::string(value), false};
    }
    return other(std::move(c));
}

// parent:/infolder: a folder's full path, '/' read as '\' and one trailing '\' dropped.
Result<WordMeaning> parent_condition(std::string_view value) {
    if (value.empty()) return fail("empty term");
    Condition c;
    c.type = CondType::Parent;
    c.text = std::string(value);
    // "C:/Users/" becomes "C:\Users"; only one trailing backslash is removed.
    for (char& ch : c.text)
        if (ch == '/') ch = '\\';
    if (c.text.ends_with('\\')) c.text.pop_back();
    return other(std::move(c));
}

Result<WordMeaning> read_field(const std::string& field, std::string_view value, const WordSettings& s) {
    WordMeaning m;
    if (field == "ext") {
        m.exts = split_exts(value);
        // A value with only commas, dots or spaces yields Nothing, which adds no condition.
        m.shape = m.exts.empty() ? WordShape::Nothing : WordShape::Exts;
    } else if (field == "size") {
        auto f = parse_size_filter(value);
        if (!f) return std::move(f).take_error();
        m.shape = WordShape::Size;
        m.size = *f;
    } else if (field == "file" || field == "folder") {
        m.shape = WordShape::Type;
        // A non-empty value becomes a case-insensitive substring term tested on the path whatever
        // path_mode is.
        m.kind = field == "file" ? Kind::Files : Kind::Folders;
        if (!value.empty()) {
            m.has_term = true;
            m.term = SubstringTerm{std::string(value), false, true};
        }
    } else if (field == "path") {
        // Forcing the path wraps a glob that has no separator in '*', so "foo*" becomes "*foo*".
        auto t = make_plain_term(value, true);
        if (!t) return std::move(t).take_error();
        m.shape = WordShape::Term;
        m.term = std::move(*t);
    } else if (field == "case") {
        m.shape = WordShape::Term;
        // The value is matched as exact bytes; it is tested on the path only in path mode.
        m.term = SubstringTerm{std::string(value), true, s.path_mode};
    } else if (field == "regex" || field == "re") {
        if (value.empty()) return fail("regex: needs a pattern after it");
        // regex_mem is this pattern's share of the query's budget, as the caller computed it.
        auto r = compile_regex(value, s.regex_mem);
        if (!r) return std::move(r).take_error();
        m.shape = WordShape::Term;
        m.term = RegexTerm{std::string(value), std::move(r->matcher), r->case_insensitive, s.path_mode};
    } else if (field == "dm" || field == "datemodified") {
        // dm: dereferences s.context, so settings used for dates must carry a context.
        auto d = parse_date_value(value, *s.context);
        if (!d) return std::move(d).take_error();
        Condition c;
        c.type = CondType::Date;
        c.date = *d;
        return other(std::move(c));
    } else if (field == "parent" || field == "infolder") {
        return parent_condition(value);
    } else if (field == "depth" || field == "len") {
        Condition c;
        c.type = field == "depth" ? CondType::Depth : CondType::Len;
        if (!parse_count_filter(value, c.count))
            return value_error(value, field == "depth" ? "' is not a depth: try depth:2 or depth:<=3"
                                                       : "' is not a length: try len:<=8 or len:10..20");
        return other(std::move(c));
    } else if (field == "wfn" || field == "exact") {
        return name_condition(value, NameMode::Whole);
    } else if (field == "startwith") {
        return name_condition(value, NameMode::Start);
    } else if (field == "endwith") {
        return name_condition(value, NameMode::End);
    } else if (field == "dupe") {
        m.shape = WordShape::Dupe;
        m.has_value = !value.empty();
    } else {
        // read_field runs only after is_field accepted the name, so this branch sees only macros
        // and the dereference finds a list.
        Condition c;
        c.type = CondType::Macro;
        c.exts = *macro_extensions(field);
        if (!value.empty()) {
            auto t = make_plain_term(value, s.path_mode);
            if (!t) return std::move(t).take_error();
            c.has_term = true;
            c.term = std::move(*t);
        }
        return other(std::move(c));
    }
    return m;
}

// Fixed field names first, then the type macros.
bool is_field(const std::string& f) {
    static const char* const kFields[] = {"ext",    "size", "file",   "folder",    "path",  "case",      "regex",   "re",
                                          "dm",     "datemodified", "parent", "infolder", "depth", "wfn", "exact",
                                          "startwith", "endwith", "len", "dupe"};
    for (const char* k : kFields)
        if (f == k) return true;
    return macro_extensions(f) != nullptr;
}

}  // namespace

// Each list is built once on first call (function-local statics) and lives for the rest of the
// program; "image" and "archive" share the lists of "pic" and "zip".
const std::vector<std::string>* macro_extensions(std::string_view field) {
    static const std::vector<std::string> audio = words_of("aac ac3 aif aiff amr ape flac m4a m4b mid midi mka mp2 mp3 mpa ogg opus ra wav wma");
    static const std::vector<std::string> video = words_of("3gp asf avi divx flv m2ts m4v mkv mov mp4 mpeg mpg mts ogv rm rmvb ts vob webm wmv");
    static const std::vector<std::string> pic = words_of("avif bmp gif heic ico jpeg jpg png psd svg tga tif tiff webp");
    static const std::vector<std::string> doc = words_of("csv doc docx htm html md odp ods odt pdf ppt pptx rtf txt xls xlsx xml");
    static const std::vector<std::string> zip = words_of("7z bz2 cab gz iso jar rar tar tgz xz z zip zst");
    static const std::vector<std::string> exe = words_of("bat cmd com exe msi ps1 scr");
    if (field == "audio") return &audio;
    if (field == "video") return &video;
    if (field == "pic" || field == "image") return &pic;
    if (field == "doc") return &doc;
    if (field == "zip" || field == "archive") return &zip;
    if (field == "exe") return &exe;
    return nullptr;
}

bool is_regex_word(std::string_view word) {
    // Strips a negation mark exactly as read_word does, so a lone "-" is not stripped and the two
    // functions agree on which words count as regexes.
    if (word.size() > 1 && (word[0] == '-' || word[0] == '!')) word.remove_prefix(1);
    const size_t colon = word.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string field = to_lower_full(word.substr(0, colon));
    return field == "regex" || field == "re";
}

Result<Term> make_plain_term(std::string_view text, bool force_path) {
    if (text.empty()) return fail("empty term");
    const bool separator = has_separator(text);
    // A '\' or '/' anywhere in the text puts the term on the path even outside path mode.
    const bool on_path = force_path || separator;
    if (text.find_first_of("*?") != std::string_view::npos) {
        std::string pattern(text);
        // A pattern with a separator is left as written; only a forced path term without one is
        // padded.
        if (force_path && !separator) pattern = "*" + pattern + "*";
        return Term{GlobTerm{std::move(pattern), on_path}};
    }
    return Term{SubstringTerm{std::string(text), false, on_path}};
}

Result<WordMeaning> read_word(std::string_view word, const WordSettings& s) {
    bool negated = false;
    // The size check keeps a lone "-" or "!" a plain term instead of an empty negated word.
    if (word.size() > 1 && (word[0] == '-' || word[0] == '!')) {
        negated = true;
        word.remove_prefix(1);
    }
    Result<WordMeaning> m = WordMeaning{};
    const size_t colon = word.find(':');
    // Only the field name is lower-cased; the value keeps its case for case:, regex: and the rest.
    const std::string field = colon == std::string_view::npos ? std::string() : to_lower_full(word.substr(0, colon));
    // A colon before an unknown name, as in "c:foo", makes the whole word, colon included, a plain
    // term.
    if (colon != std::string_view::npos && is_field(field)) {
        m = read_field(field, word.substr(colon + 1), s);
    } else {
        auto t = make_plain_term(word, s.path_mode);
        if (!t) return std::move(t).take_error();
        m->shape = WordShape::Term;
        m->term = std::move(*t);
    }
    // Negation is applied only on success; an error is returned as it came.
    if (m) m->negated = negated;
    return m;
}

}  // namespace nimbalo
