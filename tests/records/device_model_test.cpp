#include "records/device_model.h"

#include <gtest/gtest.h>

#include <set>

namespace {

struct Row {
    int code;
    uint32_t index;
    uint32_t mask;
};

// The model table as the recorders define it.
const Row kModels[] = {
    {15, 0, 0x245},    {16, 1, 0x40},     {17, 2, 0x445},    {18, 3, 0x645},    {19, 4, 0x4441},
    {20, 5, 0x4445},   {21, 6, 0x464D},   {22, 7, 0x840},    {23, 8, 0x441},    {24, 9, 0x445},
    {25, 10, 0x645},   {26, 11, 0x64D},   {27, 12, 0x4441},  {28, 13, 0x4445},  {29, 14, 0x14645},
    {30, 15, 0x464D},  {31, 16, 0x5A53},  {32, 17, 0x840},   {33, 18, 0x840},   {34, 19, 0x5A53},
    {35, 20, 0x6445},  {38, 23, 0x46CD},  {43, 28, 0x74C5},  {45, 30, 0x64C5},  {48, 33, 0x64C5},
    {49, 35, 0x164C5}, {51, 34, 0x74C5},  {52, 36, 0x5ADB},  {53, 41, 0x5ADB},  {54, 38, 0x44C1},
    {55, 39, 0x44C5},  {56, 40, 0x1C6C5}, {58, 43, 0x14647}, {59, 44, 0x464F},  {60, 45, 0x16CC5},
    {62, 46, 0x5ADB},  {63, 47, 0x5ADB},  {64, 48, 0x16CC5},
};

TEST(DeviceModel, EveryRowMapsBothWays)
{
    for (const Row& r : kModels) {
        uint32_t mask = 0xDEAD;
        EXPECT_EQ(DeviceCodeFromModelIndex(r.index, &mask), r.code) << "index " << r.index;
        EXPECT_EQ(mask, r.mask) << "index " << r.index;

        uint32_t index = 0xDEAD;
        mask = 0xDEAD;
        EXPECT_TRUE(ModelIndexFromDeviceCode(r.code, &index, &mask)) << "code " << r.code;
        EXPECT_EQ(index, r.index) << "code " << r.code;
        EXPECT_EQ(mask, r.mask) << "code " << r.code;
        EXPECT_TRUE(IsTableDeviceCode(r.code));
    }
    EXPECT_EQ(DeviceModelTableSize, 39u);
}

TEST(DeviceModel, NoModelRow)
{
    uint32_t mask = 0xDEAD;
    EXPECT_EQ(DeviceCodeFromModelIndex(MODEL_INDEX_NONE, &mask), DEVICE_CODE_NO_MODEL);
    EXPECT_EQ(mask, 0u);
    uint32_t index = 0;
    mask = 0xDEAD;
    EXPECT_TRUE(ModelIndexFromDeviceCode(-2, &index, &mask));
    EXPECT_EQ(index, 0xFFFFFFFFu);
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(IsTableDeviceCode(-2));
}

TEST(DeviceModel, IndexesAndCodesOutsideTheTable)
{
    std::set<uint32_t> usedIndexes;
    std::set<int> usedCodes;
    for (const Row& r : kModels) {
        usedIndexes.insert(r.index);
        usedCodes.insert(r.code);
    }
    for (uint32_t index = 0; index < 300; ++index) {
        if (usedIndexes.count(index))
            continue;
        uint32_t mask = 0xDEAD;
        EXPECT_EQ(DeviceCodeFromModelIndex(index, &mask), DEVICE_CODE_UNKNOWN) << "index " << index;
        EXPECT_EQ(mask, 0u);
    }
    EXPECT_EQ(DeviceCodeFromModelIndex(0xFFFFFFFE, nullptr), DEVICE_CODE_UNKNOWN);
    for (int code = -5; code < 300; ++code) {
        if (usedCodes.count(code) || code == -2)
            continue;
        uint32_t index = 77, mask = 88;
        EXPECT_FALSE(ModelIndexFromDeviceCode(code, &index, &mask)) << "code " << code;
        EXPECT_EQ(index, 77u);
        EXPECT_EQ(mask, 88u);
        EXPECT_FALSE(IsTableDeviceCode(code));
    }
}

TEST(DeviceModel, StreamedIndexesMapForEightModelsOnly)
{
    const std::pair<uint32_t, int> streamed[] = {{19, 34}, {34, 51}, {36, 52}, {41, 53},
                                                 {43, 58}, {44, 59}, {46, 62}, {47, 63}};
    std::set<uint32_t> mapped;
    for (const auto& [index, code] : streamed) {
        EXPECT_EQ(StreamedModelIndexToDeviceCode(index), code);
        mapped.insert(index);
    }
    for (uint32_t index = 0; index < 300; ++index) {
        if (!mapped.count(index)) {
            EXPECT_EQ(StreamedModelIndexToDeviceCode(index), 0) << "index " << index;
        }
    }
    EXPECT_EQ(StreamedModelIndexToDeviceCode(0xFFFFFFFF), 0);
}

} // namespace
