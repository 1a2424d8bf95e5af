#pragma once
// CFrameTable: one per-frame table of the players (sector, size, time, ... of every frame).
//
// The tables are written by the playing thread and by the look-ahead loaders at the same time, so
// every element is an atomic. A frame entry is published by its picture size: the writers store
// every other column first and the size last (release), readers test the size first (acquire).
// Indexes come from the medium: an index at or past the table's length reads as the table's
// preset (the "nothing known" value) and is never written.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

template <class T>
class CFrameTable {
public:
    CFrameTable() = default;
    CFrameTable(const CFrameTable&) = delete;
    CFrameTable& operator=(const CFrameTable&) = delete;

    // A table of `count` entries, each `preset`. Throws std::bad_alloc like any allocation; the
    // players catch it.
    void Allocate(size_t count, T preset)
    {
        Free();
        m_preset = preset;
        if (count == 0)
            return;
        m_data = std::make_unique<std::atomic<T>[]>(count);
        for (size_t i = 0; i < count; ++i)
            m_data[i].store(preset, std::memory_order_relaxed);
        m_size = count;
    }
    void Free()
    {
        m_data.reset();
        m_size = 0;
    }

    bool Exists() const { return m_data != nullptr; }
    size_t Size() const { return m_size; }
    T Preset() const { return m_preset; }

    T Get(size_t i) const { return i < m_size ? m_data[i].load(std::memory_order_relaxed) : m_preset; }
    void Set(size_t i, T value)
    {
        if (i < m_size)
            m_data[i].store(value, std::memory_order_relaxed);
    }

    // The publishing column: Acquire pairs with Publish and Replace.
    T Acquire(size_t i) const { return i < m_size ? m_data[i].load(std::memory_order_acquire) : m_preset; }
    // Sets entry i to `value` when it still holds `expected`; false when it held something else
    // (another writer came first) or i is out of range.
    bool Replace(size_t i, T expected, T value)
    {
        if (i >= m_size)
            return false;
        return m_data[i].compare_exchange_strong(expected, value, std::memory_order_acq_rel,
                                                 std::memory_order_acquire);
    }

private:
    std::unique_ptr<std::atomic<T>[]> m_data;
    size_t m_size = 0;
    T m_preset{};
};
