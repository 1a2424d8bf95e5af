#pragma once
// The recorder models: device code <-> model index <-> capability mask.

#include <cstddef>
#include <cstdint>

// No device code known (the initial value wherever one is held).
constexpr int DEVICE_CODE_UNKNOWN = -1;
// The card names no model (model index 0xFFFFFFFF).
constexpr int DEVICE_CODE_NO_MODEL = -2;
constexpr uint32_t MODEL_INDEX_NONE = 0xFFFFFFFFu;

struct DeviceModelRow {
    int deviceCode;
    uint32_t modelIndex;
    uint32_t capabilityMask;
};

// The 38 models and the row for "no model" (-2, 0xFFFFFFFF, 0).
extern const DeviceModelRow DeviceModelTable[];
extern const size_t DeviceModelTableSize;

// Model index to device code and mask: a row gives its code and mask; 0xFFFFFFFF gives -2 and 0;
// any other index gives -1 and 0. `mask` may be null.
int DeviceCodeFromModelIndex(uint32_t modelIndex, uint32_t* mask);

// Device code to model index and mask: true for a row's code or -2 (index 0xFFFFFFFF, mask 0);
// false, outputs untouched, for any other code. Outputs may be null.
bool ModelIndexFromDeviceCode(int deviceCode, uint32_t* modelIndex, uint32_t* mask);

// True for a row's code or -2.
bool IsTableDeviceCode(int deviceCode);

// The model index carried by frame headers and log sample records: only eight models stream one;
// every other index, 0 included, gives 0.
int StreamedModelIndexToDeviceCode(uint32_t modelIndex);
