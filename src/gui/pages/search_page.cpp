/*
 * Implements SearchPage's editing of the UTF-8 query by character index, the keyboard, the
 * debounce, the application of results and service status, and the log strings. Edits only set
 * query_dirty and last_edit_tick; tick must then be called with the clock, and it sends the
 * trimmed query once the query has been quiet for kSearchDebounceMs. Each sent search raises
 * search_id, and apply_results accepts only results that carry the current id, so reset_for_show
 * bumps the id to orphan a search in flight. selection and scroll index rows and are clamped by
 * keep_visible and by the bounds in key and wheel.
 */
#include "gui/pages/search_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/text.h"
#include "common/unicode.h"

namespace nimbalo::gui {

namespace {

// Byte offset of character `index` (clamped to the end).
size_t byte_offset(std::string_view text, uint32_t index) {
    size_t pos = 0;
    // The walk costs one decode per character, and an index past the end stops at text.size().
    for (uint32_t i = 0; i < index && pos < text.size(); ++i) pos += utf8_decode_step(text, pos).len;
    return pos;
}

uint32_t count_chars(std::string_view text) {
    uint32_t n = 0;
    // n rises once per decode step, and each step advances by the length utf8_decode_step reports.
    for (size_t pos = 0; pos < text.size(); ++n) pos += utf8_decode_step(text, pos).len;
    return n;
}

// C0 controls, DEL and the C1 controls 0x80 to 0x9F are never inserted.
bool is_ignored_control(char32_t cp) { return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F); }

}  // namespace

uint32_t SearchPage::char_count() const { return count_chars(query); }

std::string SearchPage::trimmed_query() const {
    std::string_view q = query;
    size_t begin = 0, end = q.size();
    // Leading white space is skipped by code point, not by byte.
    while (begin < end) {
        const Utf8Step st = utf8_decode_step(q, begin);
        if (!is_white_space(st.cp)) break;
        begin += st.len;
    }
    while (end > begin) {
        // The loop backs up from the last byte to the start of the final UTF-8 sequence before
        // decoding it, so multi-byte white space is recognised.
        size_t start = end - 1;
        while (start > begin && !is_utf8_boundary(q, start)) --start;
        if (!is_white_space(utf8_decode_step(q, start).cp)) break;
        end = start;
    }
    return std::string(q.substr(begin, end - begin));
}

void SearchPage::type_unit(char16_t unit, uint64_t now) {
    char32_t cp = unit;
    // A high surrogate is held until its partner arrives, and nothing is inserted yet.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (pending_high_surrogate)
            pending_high_surrogate.reset();  // two high halves: both dropped
        else
            pending_high_surrogate = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!pending_high_surrogate) return;  // a low half alone
        // Joins the pair. For D83D DE00 the result is 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        cp = 0x10000 + ((char32_t(*pending_high_surrogate) - 0xD800) << 10) + (char32_t(unit) - 0xDC00);
        pending_high_surrogate.reset();
    } else if (pending_high_surrogate) {
        pending_high_surrogate.reset();  // the high half and this character are both dropped
        return;
    }
    // The check runs after joining, so a joined pair is never taken for a control character.
    if (is_ignored_control(cp)) return;
    std::string utf8;
    append_utf8(utf8, cp);
    insert_text(utf8, now);
}

void SearchPage::insert_text(std::string_view text, uint64_t now) {
    // Typing over a full selection replaces the whole query.
    if (select_all) {
        query.clear();
        caret = 0;
        select_all = false;
    }
    // Clamps a caret that may point past the end of the query.
    caret = std::min(caret, char_count());
    query.insert(byte_offset(query, caret), text);
    // The caret advances by the inserted character count, so it stays after the new text.
    caret += count_chars(text);
    // Only marks the query for tick; no search is sent here.
    query_dirty = true;
    last_edit_tick = now;
}

void SearchPage::paste(std::u16string_view clipboard, uint64_t now) {
    // Truncated to kPasteMaxUnits UTF-16 units before conversion. CR and LF then become spaces, so
    // a CRLF gives two spaces.
    std::string text = utf16_to_utf8(clipboard.substr(0, std::min(clipboard.size(), kPasteMaxUnits)));
    std::replace(text.begin(), text.end(), '\r', ' ');
    std::replace(text.begin(), text.end(), '\n', ' ');
    if (!text.empty()) insert_text(text, now);
}

SearchCommand SearchPage::key(uint32_t virtual_key, bool ctrl, uint32_t rows_per_page, uint64_t now) {
    // Any key abandons a pending high surrogate.
    pending_high_surrogate.reset();
    const uint32_t count = char_count();
    auto edited = [&] {
        query_dirty = true;
        last_edit_tick = now;
    };
    auto erase_char = [&](uint32_t index) {
        const size_t from = byte_offset(query, index);
        // Erases exactly one character's bytes, from its start to the start of the next character.
        query.erase(from, byte_offset(query, index + 1) - from);
    };
    // Returns 0 on an empty list, so the min below cannot wrap.
    const auto last_row = [&] { return rows.empty() ? 0u : static_cast<uint32_t>(rows.size() - 1); };
    switch (virtual_key) {
        case vk::Back:
        case vk::Delete:
            if (select_all) {
                query.clear();
                caret = 0;
                select_all = false;
            } else {
                caret = std::min(caret, count);
                if (virtual_key == vk::Back && caret > 0) erase_char(--caret);
                if (virtual_key == vk::Delete && caret < count) erase_char(caret);
            }
            // Even a Back at position 0 counts as an edit and restarts the debounce.
            edited();
            return SearchCommand::None;
        case vk::Left:
        case vk::Right:
            caret = std::min(caret, count);
            if (virtual_key == vk::Left && caret > 0) --caret;
            if (virtual_key == vk::Right && caret < count) ++caret;
            select_all = false;
            return SearchCommand::None;
        case vk::Home:
        case vk::End:
            caret = virtual_key == vk::Home ? 0 : count;
            select_all = false;
            return SearchCommand::None;
        case vk::A:
            // Ctrl+A on an empty query does nothing.
            if (ctrl && count > 0) {
                select_all = true;
                caret = count;
            }
            return SearchCommand::None;
        case vk::C:
            return ctrl ? SearchCommand::CopyPath : SearchCommand::None;
        case vk::V:
            return ctrl ? SearchCommand::Paste : SearchCommand::None;
        case vk::Up:
        case vk::Down:
            if (rows.empty()) return SearchCommand::None;
            if (virtual_key == vk::Up && selection > 0) --selection;
            // Down may step one past the end, and the clamp on the next line pulls it back.
            if (virtual_key == vk::Down) ++selection;
            selection = std::min(selection, last_row());
            keep_visible(rows_per_page);
            return SearchCommand::None;
        case vk::Prior:
        case vk::Next: {
            // A page size of zero still moves by one row.
            const uint32_t step = std::max(rows_per_page, 1u);
            if (virtual_key == vk::Prior)
                selection = selection > step ? selection - step : 0;
            else
                selection = selection + step;
            // For example, with selection 3, a page of 7 and 10 rows, Next gives 10, which is
            // clamped to 9.
            selection = std::min(selection, last_row());
            keep_visible(rows_per_page);
            return SearchCommand::None;
        }
        case vk::Return:
            return ctrl ? SearchCommand::OpenLocation : SearchCommand::Open;
        case vk::F5:
            return SearchCommand::Rebuild;
        case vk::Escape:
            return SearchCommand::Hide;
        default:
            return SearchCommand::None;
    }
}

void SearchPage::keep_visible(uint32_t page) {
    // With page 0 the scroll stays as it is.
    if (page == 0) return;
    if (selection < scroll)
        scroll = selection;
    else if (selection >= scroll + page)
        scroll = selection + 1 - page;
    const uint32_t count = static_cast<uint32_t>(rows.size());
    // The final clamp keeps the last page full: with 20 rows and a page of 7, scroll is at most
    // 13.
    scroll = std::min(scroll, count > page ? count - page : 0u);
}

void SearchPage::wheel(int delta, uint32_t page) {
    const uint32_t count = static_cast<uint32_t>(rows.size());
    // Computed in 64 bits so the clamp can handle negative deltas. With scroll 2 and delta −5, the
    // result is 0.
    const int64_t limit = count > page ? count - page : 0;
    scroll = static_cast<uint32_t>(std::clamp<int64_t>(int64_t{scroll} + delta, 0, limit));
}

SearchPage::Tick SearchPage::tick(uint64_t now) {
    Tick t;
    // The check now < last_edit_tick guards the unsigned subtraction when the clock reads earlier
    // than the last edit.
    if (!query_dirty || now < last_edit_tick || now - last_edit_tick < kSearchDebounceMs) return t;
    query_dirty = false;
    std::string trimmed = trimmed_query();
    // A query that is blank or all white space sends nothing and empties the list instead.
    if (!trimmed.empty()) {
        ++search_id;
        searching = true;
        search_error.reset();
        // The job carries the raised id, which apply_results matches later.
        t.search = job::Search{search_id, std::move(trimmed)};
    } else {
        rows.clear();
        searching = false;
        selection = scroll = 0;
        hover_row_active = false;
    }
    t.repaint = true;
    return t;
}

bool SearchPage::apply_results(const event::SearchResults& results, const DiskInspector& inspect, uint32_t rows_per_page) {
    // Results of any superseded search are dropped here.
    if (results.id != search_id) return false;
    searching = false;
    // An empty error string counts as no error.
    search_error = results.error && !results.error->empty() ? results.error : std::nullopt;
    // Absent hits means the service did not answer, so the list empties and the state becomes
    // Unreachable.
    if (!results.hits) {
        service_reachable = false;
        reindex_state = ReindexState::Unreachable;
        rows.clear();
        selection = scroll = 0;
        hover_row_active = false;
        return true;
    }
    service_reachable = true;
    // The selection follows the path it was on (a refresh or a narrower query keeps it), never a
    // row the service happened to list at the old index: that row sorts anywhere, out of view.
    const std::string selected = selected_row() ? selected_row()->path : std::string();
    rows = make_rows(*results.hits, inspect);
    (void)sort_rows(rows, sort_column, sort_descending, 0);
    selection = 0;
    for (size_t i = 0; i < rows.size() && !selected.empty(); ++i)
        if (rows[i].path == selected) {
            selection = static_cast<uint32_t>(i);
            break;
        }
    // Scroll restarts at the top, and keep_visible then brings the kept selection into view; with
    // the default page of 0 it stays at 0.
    scroll = 0;
    keep_visible(rows_per_page);
    hover_row_active = false;
    // A successful answer clears only an Unreachable state; Progress or Sweeping are left as they
    // are.
    if (reindex_state == ReindexState::Unreachable) reindex_state = ReindexState::Ready;
    return true;
}

bool SearchPage::apply_status(const event::ServiceStatus& status) {
    const ReindexState before = reindex_state;
    // Progress is compared in thousandths, so changes below 0.1 % do not ask for a repaint.
    const long before_progress = std::lround(1000.0 * reindex_progress);
    const uint64_t before_count = entry_count;
    switch (status.state) {
        case 1:
            reindex_state = ReindexState::Progress;
            // Without a total the old progress stays, and a done count above the total is capped
            // at 1.
            if (status.total > 0)
                reindex_progress = static_cast<float>(std::min(1.0, double(status.done) / double(status.total)));
            break;
        case 2:
            reindex_state = ReindexState::Sweeping;
            break;
        case event::ServiceStatus::kUnreachable:
            reindex_state = ReindexState::Unreachable;
            break;
        // Any other state code is treated as Ready with full progress.
        default:
            reindex_state = ReindexState::Ready;
            reindex_progress = 1;
            break;
    }
    service_reachable = status.state != event::ServiceStatus::kUnreachable;
    // entry_count keeps its old value when the status carries none.
    if (status.entries) entry_count = *status.entries;
    return reindex_state != before || std::lround(1000.0 * reindex_progress) != before_progress || entry_count != before_count;
}

void SearchPage::rebuild_requested() {
    reindex_state = ReindexState::Progress;
    reindex_progress = 0;
}

void SearchPage::sort_by(SortColumn column, bool descending) {
    sort_column = column;
    sort_descending = descending;
    // sort_rows returns where the selected row ended up, so the selection follows that row.
    selection = sort_rows(rows, column, descending, selection);
}

void SearchPage::reset_for_show() {
    query.clear();
    caret = 0;
    select_all = query_dirty = false;
    pending_high_surrogate.reset();
    rows.clear();
    selection = scroll = 0;
    hover_row_active = refresh_hover = false;
    hover_row = 0;
    // A search still on its way belongs to the query just cleared: its result is stale now.
    if (searching) ++search_id;
    searching = false;
    search_error.reset();
}

std::string quoted(std::string_view text) {
    std::string out = "\"";
    // Escapes byte by byte. Bytes of 0x80 and above pass through unchanged, so UTF-8 sequences
    // stay intact.
    for (const char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (static_cast<unsigned char>(c) < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    out += c;
                }
        }
    }
    return out + "\"";
}

std::string search_request_log(const job::Search& search) {
    return "search request #" + std::to_string(search.id) + " " + quoted(search.query);
}

std::string search_result_log(const event::SearchResults& results, uint64_t current) {
    // Absent hits are logged as 0 hits.
    return "search result #" + std::to_string(results.id) + " (current #" + std::to_string(current) + ") -> " +
           std::to_string(results.hits ? results.hits->size() : 0) + " hits";
}

}  // namespace nimbalo::gui
