#include "sources/backup_key.h"

uint8_t BackupKeyByte(uint8_t index)
{
    return static_cast<uint8_t>(static_cast<uint8_t>(167u * index + 89u) ^ 0x3Cu);
}

void FillBackupKeyTable(uint8_t table[256])
{
    for (unsigned i = 0; i < 256; ++i)
        table[i] = BackupKeyByte(static_cast<uint8_t>(i));
}
