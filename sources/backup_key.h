#pragma once
// The key bytes that descramble backup containers.
//
// Every byte of a container's 48-byte header is XORed with the key byte at index 122; every byte
// behind the header (index, card structures, saved sectors) with the key byte at the index that
// the header names. The table below is this program's own: byte i is
//
//     ((167 * i + 89) mod 256) XOR 0x3C        for i = 0 .. 255
//
// It is not a secret and protects nothing. Containers written by other tools can only be read
// when they were scrambled with the same table.

#include <cstdint>

constexpr uint8_t BACKUP_HEADER_KEY_INDEX = 122;

// Key byte at `index` of the table above.
uint8_t BackupKeyByte(uint8_t index);
// Fills all 256 key bytes.
void FillBackupKeyTable(uint8_t table[256]);
