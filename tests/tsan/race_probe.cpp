// A race made on purpose, for the rule on races inside libraries not built with ThreadSanitizer.
// Two threads write one buffer, handed from the first to the second only through the plain
// library's flag, so the runtime sees no order between the writes. The argument says where each
// write is made: "library" both in the plain library, "mixed" the first here and the second
// there, "ours" both here. The program says on stderr when it went on after the race.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <thread>

extern "C" void PlainFill(char* buffer, size_t size);
extern "C" void PlainHandOver();
extern "C" void PlainWaitForHandOver();

extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1";
}

namespace {
char g_buffer[64];
}

int main(int argc, char** argv)
{
    const char* const where = argc > 1 ? argv[1] : "";
    const bool firstHere = std::strcmp(where, "library") != 0;
    const bool secondHere = std::strcmp(where, "ours") == 0;
    std::thread first([&] {
        if (firstHere)
            g_buffer[3] = 1;
        else
            PlainFill(g_buffer, sizeof g_buffer);
        PlainHandOver();
    });
    std::thread second([&] {
        PlainWaitForHandOver();
        if (secondHere)
            g_buffer[3] = 2;
        else
            PlainFill(g_buffer, sizeof g_buffer);
    });
    first.join();
    second.join();
    std::fprintf(stderr, "went on after the race\n");
    return 0;
}
