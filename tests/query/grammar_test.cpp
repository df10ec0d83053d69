// The grown query language: OR, groups, negation on every field, the new fields, size words,
// type macros, dupe:, the grammar's exceptions for regex: values and comparisons, and every
// error message with the rule that the first fault in the text is the one reported.
#include <gtest/gtest.h>

#include "query/query.h"
#include "support/describe_query.h"

namespace nimbalo {
namespace {

using namespace nimbalo::testing;

// Pins the clock value and a zero-offset zone so that date terms such as dm:today resolve to the
// same bounds on every run. The zone is a function-local static because the returned context holds
// its address, so it must outlive this call.
QueryContext fixed_context() {
    static const FixedZone utc(0);
    return QueryContext{133'500'000'000'000'000ull, &utc};
}

// One grammar case: the query text and what describe() prints for its parse, which is "error: "
// plus the message when parsing fails.
struct Case {
    const char* text;
    std::string expected;
};

// Parses each case with path mode off and the fixed context. EXPECT_EQ lets the remaining cases
// run after a mismatch, and streaming the text names the failing query.
void check(const std::vector<Case>& cases) {
    for (const Case& c : cases) EXPECT_EQ(describe(parse_query(c.text, false, fixed_context())), c.expected) << c.text;
}

// The cases show '|' binding tighter than the spaces that AND terms: "report pdf|docx" keeps
// report alone and ORs only pdf with docx. A '-' alone, or before '|', stays a literal word, while
// before a group it negates the whole group. Quotes make '|', '<' and '>' plain text. A regex
// value keeps '|' and '>' up to the next space, and a field comparison keeps its '<' or '>' inside
// a group. In "x:>1", x: is no field, so its '>' counts as a bracket and unbalances the text.
TEST(Grammar, OrGroupsAndNegation) {
    check({
        {"report pdf|docx", "sub(report) any{sub(pdf) | sub(docx)}"},
        {"a|b|c", "any{sub(a) | sub(b) | sub(c)}"},
        {"a | b", "any{sub(a) | sub(b)}"},
        {"a |b", "any{sub(a) | sub(b)}"},
        {"ext:pdf|size:>1gb", "any{ext{pdf} | size>1073741824}"},
        {"folder:|depth:2", "any{folders{} | depth=2}"},
        {"-a|b", "any{-sub(a) | sub(b)}"},
        {"-<a|b>", "-<any{sub(a) | sub(b)}>"},
        {"!<tmp cache>", "-<sub(tmp) sub(cache)>"},
        {"<a b>|<c d>", "any{<sub(a) sub(b)> | <sub(c) sub(d)>}"},
        {"<a <b|c>>", "<sub(a) <any{sub(b) | sub(c)}>>"},
        {"a<b>", "sub(a) <sub(b)>"},
        {"-", "sub(-)"},
        {"-|a", "any{sub(-) | sub(a)}"},
        {"- <a>", "sub(-) <sub(a)>"},
        // Literal inside quotes.
        {"\"a|b\"", "sub(a|b)"},
        {"\"<x>\" y", "sub(<x>) sub(y)"},
        // The two exceptions.
        {"regex:^a|b", "re(^a|b)"},
        {"re:(?P<n>x)>", "re((?P<n>x)>)"},
        {"re:(?<n>x)", "error: regex: invalid perl operator: (?<"},  // RE2's word, not a group
        {"-RE:a|b c", "sub(c) -re(a|b)"},
        {"size:>10mb", "size>10485760"},
        {"<size:>10mb>", "<size>10485760>"},
        {"<size:>=1kb>", "<size>=1024>"},
        {"size:<1kb|x", "any{size<1024 | sub(x)}"},
        {"depth:<=2", "depth<=2"},
        {"len:>=3", "len>=3"},
        {"-len:=4", "-len=4"},
        {"<depth:>1>", "<depth>1>"},
        {"x:>1", "error: unbalanced '<' or '>'"},
        // Negation excludes on every field.
        {"-ext:pdf", "-ext{pdf}"},
        {"-ext:pdf -ext:doc", "-ext{pdf} -ext{doc}"},
        {"-size:>1mb", "-size>1048576"},
        {"-folder:", "-folders{}"},
        {"!file:", "-files{}"},
        {"-file:tmp", "-files{sub(tmp,path)}"},
        {"-ext:", "error: empty query"},
        // Today's list rules hold inside each list.
        {"<ext:pdf ext:doc folder: -file:>", "<ext=pdf ext=doc folders -files{}>"},
        {"ext:pdf|ext:doc", "any{ext{pdf} | ext{doc}}"},
        {"file:tmp|x", "any{files{sub(tmp,path)} | sub(x)}"},
        {"file:a folder:", "sub(a,path) folders"},
    });
}

// Type macros print their first few extensions, then '|' and the term they wrap, so zip: and
// archive: print the same list. The size words are adjoining ranges: tiny is 1..10240 and small
// starts at 10241, on up to huge ending at 134217728, above which gigantic begins; empty is
// exactly zero. parent: turns '/' into '\' and drops a trailing separator. In these cases dupe:
// prints last, after a space even when nothing precedes it. The two dm:today bounds differ by
// 864000000000 and enclose the fixed context's clock, and an open-ended date runs to UINT64_MAX.
TEST(Grammar, Fields) {
    check({
        {"pic:", "macro{avif,bmp,gif|}"},
        {"IMAGE:", "macro{avif,bmp,gif|}"},
        {"pic:holiday", "macro{avif,bmp,gif|sub(holiday)}"},
        {"-pic:holiday", "-macro{avif,bmp,gif|sub(holiday)}"},
        {"pic:holiday|x", "any{macro{avif,bmp,gif|sub(holiday)} | sub(x)}"},
        {"audio: video: doc: zip: archive: exe:",
         "macro{aac,ac3,aif,|} macro{3gp,asf,avi,|} macro{csv,doc,docx|} macro{7z,bz2,cab,g|} macro{7z,bz2,cab,g|} "
         "macro{bat,cmd,com,|}"},
        {"size:tiny", "sizerange1..10240"},
        {"size:Small", "sizerange10241..102400"},
        {"size:medium", "sizerange102401..1048576"},
        {"size:large", "sizerange1048577..16777216"},
        {"size:huge", "sizerange16777217..134217728"},
        {"SIZE:GIGANTIC", "size>134217728"},
        {"size:empty", "size=0"},
        {"tiny", "sub(tiny)"},
        {"wfn:report.txt", "wfn{report.txt}"},
        {"exact:*.txt", "wfn{glob(*.txt)}"},
        {"startwith:a*b", "start{a*b}"},
        {"endwith:.TXT", "end{.TXT}"},
        {"parent:C:/Users/", "parent{C:\\Users}"},
        {"infolder:C:\\", "parent{C:}"},
        {"parent:c:\\a\\b", "parent{c:\\a\\b}"},
        {"depth:3..5", "depthrange3..5"},
        {"depth:2", "depth=2"},
        {"len:10..20", "lenrange10..20"},
        {"dupe:", " dupe"},
        {"dupe: ext:jpg", "ext=jpg dupe"},
        {"DUPE: x", "sub(x) dupe"},
        {"report:final", "sub(report:final)"},
        {"C:\\Users", "sub(C:\\Users,path)"},
        {"dm:today", "date{133499232000000000,133500096000000000}"},
        {"datemodified:>=2024", "date{133485408000000000,18446744073709551615}"},
    });
}

// The cases show which error each text raises, and that errors are reported in text order whether
// they lie in a token's value or in the brackets: "size:big <a" names the size, "<a size:big" the
// bracket. An empty ext: is an empty query on its own but breaks '|' and groups, parent:, wfn: and
// the like fail as empty terms even beside other words, and dupe: is refused anywhere but bare at
// top level.
TEST(Grammar, Errors) {
    const std::string both = "error: '|' needs a term on both sides";
    const std::string unbalanced = "error: unbalanced '<' or '>'";
    const std::string dupe = "error: dupe: works on the whole query only";
    // Starts with the closing quote of the value, so a full message is "error: '" plus the value
    // plus this tail; the date tail below is built the same way.
    const std::string size_tail = "' is not a size \xE2\x80\x94 try size:>10mb, size:<1kb or size:1mb..8mb";
    const std::string date_tail = "' is not a date: try dm:today, dm:last7days or dm:2026-01..2026-03";
    check({
        {"a|", both},
        {"|a", both},
        {"a||b", both},
        {"a | ", both},
        {"<a|>", both},
        {"ext:|a", both},
        {"a|ext:", both},
        {"\"\"|a", both},
        {"<>", "error: empty group"},
        {"< >", "error: empty group"},
        {"<ext:>", "error: empty group"},
        {"a <<>>", "error: empty group"},
        {"a|<>", "error: empty group"},
        {"<a", unbalanced},
        {"a>", unbalanced},
        {"<<a>", unbalanced},
        {"a>b<", unbalanced},
        {"-<a", unbalanced},
        {"dupe:x", dupe},
        {"-dupe:", dupe},
        {"<dupe:>", dupe},
        {"dupe:|a", dupe},
        {"a|dupe:", dupe},
        {"parent:", "error: empty term"},
        {"wfn:", "error: empty term"},
        {"exact:", "error: empty term"},
        {"startwith:", "error: empty term"},
        {"endwith: x", "error: empty term"},
        {"pic:\"\"", "macro{avif,bmp,gif|}"},
        {"depth:x", "error: 'x' is not a depth: try depth:2 or depth:<=3"},
        {"depth:-1", "error: '-1' is not a depth: try depth:2 or depth:<=3"},
        {"depth:>", "error: '>' is not a depth: try depth:2 or depth:<=3"},
        {"depth:1..", "error: '1..' is not a depth: try depth:2 or depth:<=3"},
        {"depth:", "error: '' is not a depth: try depth:2 or depth:<=3"},
        {"len:abc", "error: 'abc' is not a length: try len:<=8 or len:10..20"},
        {"len:1.5", "error: '1.5' is not a length: try len:<=8 or len:10..20"},
        {"size:>tiny", "error: '>tiny" + size_tail},
        {"size:tiny..huge", "error: 'tiny..huge" + size_tail},
        {"dm:2026-02-29", "error: '2026-02-29" + date_tail},
        {"dm:tomorrow", "error: 'tomorrow" + date_tail},
        {"dm:last0days", "error: 'last0days" + date_tail},
        {"dm:last10000days", "error: 'last10000days" + date_tail},
        {"dm:last3fortnights", "error: 'last3fortnights" + date_tail},
        {"dm:1600", "error: '1600" + date_tail},
        {"dm:2026-13", "error: '2026-13" + date_tail},
        {"dm:2026-1", "error: '2026-1" + date_tail},
        {"dm:>", "error: '>" + date_tail},
        {"dm:", "error: '" + date_tail},
        {"DM:ToDay..", "error: 'ToDay.." + date_tail},
        // The first fault in the text is reported.
        {"size:big <a", "error: 'big" + size_tail},
        {"<a size:big", unbalanced},
        {"a| size:big", "error: 'big" + size_tail},
        {"dm:x depth:y", "error: 'x" + date_tail},
        {"depth:y dm:x", "error: 'y' is not a depth: try depth:2 or depth:<=3"},
        {"<size:big>", "error: 'big" + size_tail},
        {"a|b> regex:(", unbalanced},
        {"regex:( a|b>", "error: regex: missing ): ("},
        {"ext: <a", unbalanced},
        {"ext:", "error: empty query"},
    });
}

// Nesting kMaxQueryTerms groups around one word makes one term more than the limit, which is
// refused. Dropping the outermost pair leaves exactly the limit, which parses.
TEST(Grammar, GroupsCountTowardTheTermLimit) {
    std::string q;
    for (size_t i = 0; i < kMaxQueryTerms; ++i) q += "<";
    q += "a";
    for (size_t i = 0; i < kMaxQueryTerms; ++i) q += ">";
    const auto r = parse_query(q, false, fixed_context());
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "too many terms (at most 64 in one query)");
    // Erasing the first '<' and the last '>' together keeps the brackets balanced, so the only
    // change is one fewer group.
    q.erase(0, 1);
    q.pop_back();
    EXPECT_TRUE(parse_query(q, false, fixed_context()).ok());
}

}  // namespace
}  // namespace nimbalo
