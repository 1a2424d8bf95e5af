#include "records/device_model.h"

const DeviceModelRow DeviceModelTable[] = {
    {15, 0, 0x245},    {16, 1, 0x40},     {17, 2, 0x445},    {18, 3, 0x645},
    {19, 4, 0x4441},   {20, 5, 0x4445},   {21, 6, 0x464D},   {22, 7, 0x840},
    {23, 8, 0x441},    {24, 9, 0x445},    {25, 10, 0x645},   {26, 11, 0x64D},
    {27, 12, 0x4441},  {28, 13, 0x4445},  {29, 14, 0x14645}, {30, 15, 0x464D},
    {31, 16, 0x5A53},  {32, 17, 0x840},   {33, 18, 0x840},   {34, 19, 0x5A53},
    {35, 20, 0x6445},  {38, 23, 0x46CD},  {43, 28, 0x74C5},  {45, 30, 0x64C5},
    {48, 33, 0x64C5},  {49, 35, 0x164C5}, {51, 34, 0x74C5},  {52, 36, 0x5ADB},
    {53, 41, 0x5ADB},  {54, 38, 0x44C1},  {55, 39, 0x44C5},  {56, 40, 0x1C6C5},
    {58, 43, 0x14647}, {59, 44, 0x464F},  {60, 45, 0x16CC5}, {62, 46, 0x5ADB},
    {63, 47, 0x5ADB},  {64, 48, 0x16CC5},
    {DEVICE_CODE_NO_MODEL, MODEL_INDEX_NONE, 0},
};
const size_t DeviceModelTableSize = sizeof DeviceModelTable / sizeof DeviceModelTable[0];

int DeviceCodeFromModelIndex(uint32_t modelIndex, uint32_t* mask)
{
    for (const DeviceModelRow& row : DeviceModelTable) {
        if (row.modelIndex == modelIndex) {
            if (mask)
                *mask = row.capabilityMask;
            return row.deviceCode;
        }
    }
    if (mask)
        *mask = 0;
    return DEVICE_CODE_UNKNOWN;
}

bool ModelIndexFromDeviceCode(int deviceCode, uint32_t* modelIndex, uint32_t* mask)
{
    for (const DeviceModelRow& row : DeviceModelTable) {
        if (row.deviceCode == deviceCode) {
            if (modelIndex)
                *modelIndex = row.modelIndex;
            if (mask)
                *mask = row.capabilityMask;
            return true;
        }
    }
    return false;
}

bool IsTableDeviceCode(int deviceCode)
{
    return ModelIndexFromDeviceCode(deviceCode, nullptr, nullptr);
}

int StreamedModelIndexToDeviceCode(uint32_t modelIndex)
{
    switch (modelIndex) {
    case 19: case 34: case 36: case 41: case 43: case 44: case 46: case 47:
        return DeviceCodeFromModelIndex(modelIndex, nullptr);
    default:
        return 0;
    }
}
