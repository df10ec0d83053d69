/*
 * Converts between change-journal byte layouts and UsnChanges. parse_usn_batch reads a journal
 * read's output (an 8-byte next USN, then records), and usn_stream_batch builds that same layout
 * from raw $J stream bytes. why_not_a_record_start uses a parsed batch to judge whether its read
 * began on a record, and reason_names renders a reason mask. No function keeps state between
 * calls.
 */
#include "mft/usn_batch.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/text.h"
#include "mft/ntfs_layout.h"

namespace nimbalo {
namespace {

using ntfs::load;

constexpr uint32_t kDirectoryAttribute = 0x10;

}  // namespace

UsnBatch parse_usn_batch(std::span<const std::byte> out, int64_t start) {
    UsnBatch batch;
    // With fewer than 8 bytes there is no leading USN, so the next read repeats start.
    batch.next = out.size() >= 8 ? load<int64_t>(out, 0) : start;
    const size_t b = out.size();
    // The loop runs only while a record's 4-byte length and 2-byte version fit; s moves by that
    // length, e.g. a 0x60-byte record at 8 moves s to 0x68.
    for (size_t s = 8; s + 8 <= b;) {
        const uint32_t len = load<uint32_t>(out, s);
        // A length under 8 could not move s forward, and one past the buffer's end would read
        // outside it; either ends the walk but keeps what was parsed.
        if (len < 8 || len > b - s) break;
        const auto rec = out.subspan(s, len);
        const uint16_t major = load<uint16_t>(rec, 4);
        // Any version from 2 to 4 sets first_usn, even one not parsed below. Version 2 has its own
        // USN offset; the others are read at the version 3 layout's offset.
        if (batch.first_usn < 0) {
            const size_t at = major == 2 ? offsetof(ntfs::UsnRecordV2Disk, usn) : offsetof(ntfs::UsnRecordV3Disk, usn);
            if (major >= 2 && major <= 4 && len >= at + 8) batch.first_usn = load<int64_t>(rec, at);
        }
        UsnChange c;
        uint32_t attributes = 0;
        size_t name_len = 0, name_off = 0;
        bool parsed = false;
        if (major == 2 && len >= sizeof(ntfs::UsnRecordV2Disk)) {
            const auto r = load<ntfs::UsnRecordV2Disk>(rec, 0);
            c.record = r.file_ref & ntfs::kRefMask;
            c.parent = r.parent_ref & ntfs::kRefMask;
            c.timestamp = r.timestamp;
            c.reason = r.reason;
            attributes = r.attributes;
            name_len = r.name_length, name_off = r.name_offset;
            parsed = true;
        } else if (major == 3 && len >= sizeof(ntfs::UsnRecordV3Disk)) {
            const auto r = load<ntfs::UsnRecordV3Disk>(rec, 0);
            // Version 3 references are 16 bytes wide; only the low 8 bytes at offsets 8 and 24 are
            // read.
            c.record = load<uint64_t>(rec, 8) & ntfs::kRefMask;
            c.parent = load<uint64_t>(rec, 24) & ntfs::kRefMask;
            c.timestamp = r.timestamp;
            c.reason = r.reason;
            attributes = r.attributes;
            name_len = r.name_length, name_off = r.name_offset;
            parsed = true;
        }
        if (parsed) {
            ++batch.records;
            if (!(c.reason & usn_reason::kClose)) {
                c.is_dir = (attributes & kDirectoryAttribute) != 0;
                // The name must lie inside the record; an odd byte length is rounded down to whole
                // UTF-16 units.
                if (name_len != 0 && name_off + name_len <= len) c.name = utf16le_to_utf8(rec.subspan(name_off, name_len & ~size_t(1)));
                batch.changes.push_back(std::move(c));
            }
        }
        s += len;
    }
    return batch;
}

std::string why_not_a_record_start(int64_t start, const UsnBatch& batch, int64_t journal_next) {
    if (start >= journal_next) return {};
    const std::string at = "position " + std::to_string(start);
    // When no record was found, the read is still fine if next moved past start.
    if (batch.first_usn < 0)
        return batch.next > start ? std::string() : "the change journal has no record at " + at + " (it lies inside a record)";
    if (batch.first_usn == start) return {};
    // For example, start 5000 on 4096-byte pages gives 8192.
    const int64_t next_page = (start / ntfs::kUsnPage + 1) * ntfs::kUsnPage;
    if (batch.first_usn == next_page) return {};  // start lay in a page's padding
    return "the change journal has no record at " + at + " (it lies inside a record; the next starts at " +
           std::to_string(batch.first_usn) + ")";
}

std::string reason_names(uint32_t mask) {
    static const struct {
        uint32_t bit;
        const char* name;
    } names[] = {
        {usn_reason::kCreate, "create"},
        {usn_reason::kDelete, "delete"},
        {usn_reason::kOldName, "rename(old)"},
        {usn_reason::kNewName, "rename(new)"},
        {usn_reason::kDataExtend, "data-extend"},
        {usn_reason::kDataOverwrite, "data-overwrite"},
        {usn_reason::kDataTruncation, "data-truncation"},
        {usn_reason::kInfoChange, "info-change"},
        {usn_reason::kSecurityChange, "security-change"},
        {usn_reason::kHardLinkChange, "hardlink-change"},
    };
    std::string out;
    for (const auto& n : names) {
        if (!(mask & n.bit)) continue;
        if (!out.empty()) out += '+';
        out += n.name;
    }
    // Only the listed bits are named, in table order; kClose alone prints as hex.
    return out.empty() ? "0x" + hex_lower(mask, 8) : out;
}

std::vector<std::byte> usn_stream_batch(std::span<const std::byte> stream, int64_t base, int64_t end, int64_t start,
                                        size_t max_bytes) {
    std::vector<std::byte> out(8);
    // The walk cannot begin before the first byte given, and have_end stops at the stream's data
    // size.
    int64_t p = std::max(start, base);
    const int64_t have_end = std::min<int64_t>(end, base + int64_t(stream.size()));
    auto next_page = [](int64_t at) { return (at / ntfs::kUsnPage + 1) * ntfs::kUsnPage; };
    // At start itself: a record that names start as its USN, or zero padding up to the page's end.
    if (p == start && p + 8 <= have_end) {
        const auto rec = stream.subspan(size_t(p - base));
        const uint32_t len = load<uint32_t>(rec, 0);
        const uint16_t major = load<uint16_t>(rec, 4);
        const size_t usn_at = major == 2 ? offsetof(ntfs::UsnRecordV2Disk, usn) : offsetof(ntfs::UsnRecordV3Disk, usn);
        const int64_t page_end = std::min(next_page(p), have_end);
        bool boundary;
        // A zero length is a boundary only when every given byte up to the page's end is zero.
        if (len == 0) {
            boundary = std::all_of(rec.begin(), rec.begin() + (page_end - p), [](std::byte b) { return b == std::byte{0}; });
        } else {
            // (a record cut by the bytes given still starts here: the walk below waits for it)
            boundary = major >= 2 && major <= 4 && len >= usn_at + 8 && p + int64_t(usn_at + 8) <= have_end &&
                       load<int64_t>(rec, usn_at) == start;
        }
        // Returning no records with next equal to start makes why_not_a_record_start report that
        // start lies inside a record.
        if (!boundary) {
            std::memcpy(out.data(), &start, 8);
            return out;
        }
    }
    bool limit = false;  // the next record did not fit in max_bytes
    while (p + 8 <= have_end) {
        const auto rec = stream.subspan(size_t(p - base));
        const uint32_t len = load<uint32_t>(rec, 0);
        if (len == 0) {  // padding up to the end of the page
            p = next_page(p);
            continue;
        }
        const uint16_t major = load<uint16_t>(rec, 4);
        // Short, unaligned, unknown-version or page-crossing records are skipped a page at a time,
        // so p always moves forward.
        const bool plausible = len >= 0x40 && len % 8 == 0 && major >= 2 && major <= 4 &&
                               (p % ntfs::kUsnPage) + len <= ntfs::kUsnPage;
        if (!plausible) {
            p = next_page(p);
            continue;
        }
        // The walk stops at a record's start when the record runs past the bytes given, so the
        // next read takes it whole.
        if (p + int64_t(len) > have_end) break;  // cut by the bytes given (or garbage at the stream's end)
        if (out.size() - 8 + len > max_bytes) {
            limit = true;
            break;
        }
        out.insert(out.end(), rec.begin(), rec.begin() + len);
        p += len;
    }
    // Walked to the stream's end: new records will start at the end (the next USN). Otherwise
    // continue where the walk stopped, on a record boundary.
    int64_t next;
    // Under the limit, next is p, where the record that did not fit begins. After walking all
    // data, next is end, or start when start lay past end. Otherwise p is capped at end: with end
    // 10000, bytes up to 9000 and padding at 8500, p jumps to 12288 and next becomes 10000.
    if (limit) next = p;
    else if (have_end >= end) next = std::max(end, start);
    else next = std::min(p, end);
    std::memcpy(out.data(), &next, 8);
    return out;
}

}  // namespace nimbalo
