// The tokens of a query: words and the three operators `|`, `<` and `>`.
// White space (the Unicode White_Space set) separates words unless inside double quotes; quotes
// only group and are dropped; an open quote runs to the end; empty words vanish. Outside quotes
// `|`, `<` and `>` end the word before them and stand alone, with two exceptions: the value of
// regex:/re: runs to the end of its word, and a `<`, `>` (or `<=`, `>=`) at the start of the
// value of size:, dm:, datemodified:, depth: or len: is a comparison inside the word. A lone `-`
// or `!` right before `<` negates that group. Each token records its byte offset in the text,
// so that of several errors the first in the text can be told. Pure; thread-safe.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace nimbalo {

enum class TokenType : uint8_t { Word, Or, Open, Close };

struct Token {
    TokenType type = TokenType::Word;
    std::string text;     // Word only: its text, quotes removed
    size_t offset = 0;    // where it starts in the query text
    bool negated = false; // Open only: `-<` or `!<`
};

std::vector<Token> tokenize_query(std::string_view text);

}  // namespace nimbalo
