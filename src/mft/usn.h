// One change record kept from the volume's USN change journal: the hand-over from the journal
// reader to `recent`, the MCP change tool and live index updates. Plain value.
#pragma once

#include <cstdint>
#include <string>

namespace nimbalo {

// The reason bits of a change record, and the groups the program acts on: defined here only.
namespace usn_reason {
inline constexpr uint32_t kDataOverwrite = 0x0000'0001, kDataExtend = 0x0000'0002, kDataTruncation = 0x0000'0004,
                          kCreate = 0x0000'0100, kDelete = 0x0000'0200, kSecurityChange = 0x0000'0800,
                          kOldName = 0x0000'1000, kNewName = 0x0000'2000, kInfoChange = 0x0000'8000,
                          kHardLinkChange = 0x0001'0000, kClose = 0x8000'0000;
}  // namespace usn_reason

// Journal-only live updates: a change with a remove bit drops the record's entries, else one with
// an add bit adds its name.
inline constexpr uint32_t kReasonRemove = usn_reason::kDelete | usn_reason::kOldName;
inline constexpr uint32_t kReasonAdd = usn_reason::kCreate | usn_reason::kNewName;
// Changes whose FILE record an exact live update reads: data, create, delete, both names, basic
// information and hard links.
inline constexpr uint32_t kReasonsToRead = usn_reason::kDataOverwrite | usn_reason::kDataExtend |
                                           usn_reason::kDataTruncation | usn_reason::kCreate | usn_reason::kDelete |
                                           usn_reason::kOldName | usn_reason::kNewName | usn_reason::kInfoChange |
                                           usn_reason::kHardLinkChange;

struct UsnChange {
    std::string name;        // file name only, UTF-8 (U+FFFD for bad UTF-16); empty when none
    uint64_t record = 0;     // low 48 bits of the file reference
    uint64_t parent = 0;     // low 48 bits of the parent directory's reference
    uint64_t timestamp = 0;  // FILETIME, UTC
    uint32_t reason = 0;     // reason bit mask
    bool is_dir = false;     // FILE_ATTRIBUTE_DIRECTORY (0x10)
    bool operator==(const UsnChange&) const = default;
};

}  // namespace nimbalo
