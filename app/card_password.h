#pragma once
// The card password of a recorder medium: reading the value the recorder stored (from the
// channel-folder settings file, or from the management records of a raw SD card, which are
// verified on the way), and checking what the user typed against it.
//
// The stored value is the recorder's 16-bit scrambled form of a four-digit number. It keeps a
// casual user out of a card and nothing more: the scramble is a fixed affine map and a
// channel-folder card holds the value in a plain text file. Still, neither the entry nor the
// stored value is ever logged, shown or kept longer than the check needs.
//
// Nothing here uses Qt or touches the user interface, so the raw-card verification (two sectors
// per area table per group: up to some hundred thousand single-sector reads on a hand-made card
// with a large management area) may also run on a worker thread.

#include <cstdint>
#include <string>
#include <string_view>

class CRawDiskReader;

// Results of reading a medium's stored password.
enum : uint8_t {
    STORED_PASSWORD_UNREADABLE = 0,   // unreadable, or the card failed its verification
    STORED_PASSWORD_NONE = 1,         // no password is set
    STORED_PASSWORD_NO_SETTINGS = 2,  // channel-folder medium without a readable settings file
    STORED_PASSWORD_SET = 3,          // a password is set
};

// First sector of a raw card's management area (the card-format header of group 0).
constexpr uint32_t kCardManagementFirstSector = 931770;

// Bytes of the settings file that are looked at; a real one holds a few hundred.
constexpr uint64_t kRecorderSettingsByteLimit = 4u << 20;
// Longest settings-file line, in bytes; the rest of a longer line is ignored, as the settings
// reader of the channel-folder layout does, so both readers agree on which line is which.
constexpr size_t kRecorderSettingsLineLimit = 259;

// What was read of a medium's stored password. The values are wiped on destruction.
struct CStoredPassword {
    uint8_t m_result = STORED_PASSWORD_UNREADABLE;
    uint16_t m_storedPassword = 0;      // stored value (the first header copy on a raw card)
    uint16_t m_storedPasswordCopy = 0;  // stored value of the second header copy of a raw card
    std::string m_diagnostic;           // "(5:1)" .. "(5:7,g)" when a raw card is refused

    CStoredPassword() = default;
    ~CStoredPassword();
    CStoredPassword(const CStoredPassword&) = delete;
    CStoredPassword& operator=(const CStoredPassword&) = delete;
    void Wipe();
};

// Reads the stored password of the medium at `path`: a channel-folder medium (family 0x20) from
// config/set.ini below it, a raw SD card (family 0x10) from the disk behind it. Any other family
// gives STORED_PASSWORD_UNREADABLE with an empty diagnostic. Returns out->m_result.
uint8_t ReadMediumPassword(const std::string& path, uint8_t family, CStoredPassword* out);

// The channel-folder part: the value of the last line of root/config/set.ini (names matched
// without regard to case) whose first eight characters are "PASSWORD". STORED_PASSWORD_NO_SETTINGS
// when the file is missing or is not a regular file.
uint8_t ReadSettingsFilePassword(const std::string& root, CStoredPassword* out);

// The raw-card part on a reader that is open on the card's disk; the reader stays open.
uint8_t ReadCardPassword(CRawDiskReader& reader, CStoredPassword* out);

// A decimal number at the start of text as the C library's atoi reads it (leading white space,
// one sign, digits up to the first other character; none give 0; out-of-range values stop at
// the 32-bit limits), reduced to its low 16 bits.
uint16_t LeadingDecimal16(std::string_view text);

// The scramble of the recorders this program reads, unless the configuration names others.
constexpr uint32_t kDefaultPasswordMultiplier = 5;
constexpr uint32_t kDefaultPasswordAddend = 3141;

// The recorder's scramble of a password number: (p * M + A) mod 65536, with the multiplier M and
// addend A of SetPasswordScramble.
uint16_t ScramblePassword(uint32_t password);
// Sets M and A (the program sets them from its configuration at start; until then the defaults
// above serve). Only their low 16 bits matter.
void SetPasswordScramble(uint32_t multiplier, uint32_t addend);

// True when the typed entry is the password whose scrambled form is `stored`. An entry whose
// number lies in 1000 to 9999 must be exactly four characters long. The final comparison takes
// the same time whichever bits differ.
bool PasswordEntryMatches(std::string_view entry, uint16_t stored);

// Overwrites the string's whole buffer with zeros (in a way the compiler keeps) and empties it.
void WipeString(std::string& text);
