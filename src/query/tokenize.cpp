#include "query/tokenize.h"

#include "common/unicode.h"
#include "query/white_space.h"

namespace nimbalo {

namespace {

// The word's field keyword (lower-cased ASCII, without a negation mark), or "" when the word
// has no colon yet.
std::string field_of(std::string_view word) {
    if (word.size() > 1 && (word[0] == '-' || word[0] == '!')) word.remove_prefix(1);
    const size_t colon = word.find(':');
    if (colon == std::string_view::npos) return {};
    return to_lower_full(word.substr(0, colon));
}

bool takes_comparison(const std::string& field) {
    return field == "size" || field == "dm" || field == "datemodified" || field == "depth" || field == "len";
}

bool is_regex(const std::string& field) { return field == "regex" || field == "re"; }

}  // namespace

std::vector<Token> tokenize_query(std::string_view text) {
    std::vector<Token> tokens;
    std::string word;
    size_t word_start = 0;
    bool quoted = false;
    std::string field;  // of the word so far, once it holds a colon
    auto end_word = [&] {
        if (!word.empty()) tokens.push_back(Token{TokenType::Word, std::move(word), word_start, false});
        word.clear();
        field.clear();
    };
    size_t i = 0;
    while (i < text.size()) {
        const size_t at = i;
        const Utf8Step s = utf8_decode_step(text, i);
        const std::string_view raw = text.substr(i, s.len);
        i += s.len;
        if (word.empty()) word_start = at;
        if (s.valid && s.cp == '"') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && s.valid && is_white_space(s.cp)) {
            end_word();
            continue;
        }
        if (!quoted && s.valid && (s.cp == '|' || s.cp == '<' || s.cp == '>') && !is_regex(field)) {
            // A comparison right after the colon of a field that takes one (the '=' of '<='
            // follows as an ordinary character).
            const size_t colon = word.find(':');
            if (s.cp != '|' && takes_comparison(field) && colon == word.size() - 1) {
                word.append(raw);
                continue;
            }
            if (s.cp == '<' && (word == "-" || word == "!")) {
                word.clear();
                tokens.push_back(Token{TokenType::Open, {}, word_start, true});
                continue;
            }
            end_word();
            tokens.push_back(Token{s.cp == '|' ? TokenType::Or : s.cp == '<' ? TokenType::Open : TokenType::Close, {}, at, false});
            continue;
        }
        word.append(raw);
        if (field.empty() && s.valid && s.cp == ':') field = field_of(word);
    }
    end_word();
    return tokens;
}

}  // namespace nimbalo
