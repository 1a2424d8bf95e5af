#pragma once
// The array type of the recording lists and their runs: a plain growable array whose elements
// are copied with their own copy operations.

#include <vector>

template <class T>
using CUnitArray = std::vector<T>;
