// A library built without ThreadSanitizer: it fills a buffer (through memset, which the runtime
// sees) and hands it from one thread to another through an atomic flag (which the runtime does
// not see), as a system library does with its own state.

#include <atomic>
#include <cstddef>
#include <cstring>

namespace {
std::atomic<bool> g_handedOver{false};
}

extern "C" void PlainFill(char* buffer, size_t size)
{
    std::memset(buffer, 7, size);
}

extern "C" void PlainHandOver()
{
    g_handedOver.store(true, std::memory_order_release);
}

extern "C" void PlainWaitForHandOver()
{
    while (!g_handedOver.load(std::memory_order_acquire)) {
    }
}
