// Races that ThreadSanitizer reports inside the system's libraries.
//
// The system's libraries (libdbus, Qt, Mesa, ...) are not built with ThreadSanitizer. It sees what
// they do only where they call the C library through its interceptors (locks, memset, memcpy), and
// it does not see the atomics they synchronise with, so a library that hands its own state from
// one of its threads to another can read as racing with itself: libdbus does, once a session bus
// is opened. A data race whose every access was made inside such a library is that library's
// and says nothing of our code: it is set aside with one line on stderr. A report with any access
// made in a program or library built with ThreadSanitizer (ours), or one that cannot be told,
// stops the run as every other report does.
//
// The runtime asks OnReport of the program before it prints a report; its report-reading functions
// are the ones debuggers use. This file is built without instrumentation: it runs inside the
// runtime's report, where an access the runtime checked could report again.

#include <sanitizer/common_interface_defs.h>

#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace __tsan {
struct ReportDesc;
bool OnReport(const ReportDesc* report, bool suppressed);
} // namespace __tsan

extern "C" {
int __tsan_get_report_data(void* report, const char** description, int* count, int* stackCount,
                           int* mopCount, int* locCount, int* mutexCount, int* threadCount,
                           int* uniqueTidCount, void** sleepTrace, uintptr_t traceSize);
int __tsan_get_report_mop(void* report, uintptr_t index, int* tid, void** address, int* size,
                          int* write, int* atomic, void** trace, uintptr_t traceSize);
}

namespace {

enum class ModuleKind { kRuntime, kInstrumented, kPlain, kUnknown };

const char* BaseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// A module built with ThreadSanitizer calls the runtime (its dynamic symbols name `__tsan_*`
// functions); the runtime itself is libtsan. Read from the module's file: its dynamic symbol table.
ModuleKind KindOfFile(const char* path)
{
    if (std::strncmp(BaseName(path), "libtsan.so", 10) == 0)
        return ModuleKind::kRuntime;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return ModuleKind::kUnknown;
    struct stat st {};
    void* map = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && st.st_size >= static_cast<off_t>(sizeof(Elf64_Ehdr)))
        map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (map == MAP_FAILED)
        return ModuleKind::kUnknown;
    const auto* bytes = static_cast<const unsigned char*>(map);
    const auto size = static_cast<uint64_t>(st.st_size);
    const auto within = [size](uint64_t offset, uint64_t length) {
        return offset <= size && length <= size - offset;
    };
    ModuleKind kind = ModuleKind::kUnknown;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) == 0 && header->e_ident[EI_CLASS] == ELFCLASS64 &&
        header->e_shentsize == sizeof(Elf64_Shdr) &&
        within(header->e_shoff, uint64_t{header->e_shnum} * sizeof(Elf64_Shdr))) {
        const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes + header->e_shoff);
        for (unsigned i = 0; i < header->e_shnum && kind == ModuleKind::kUnknown; ++i) {
            const Elf64_Shdr& symbols = sections[i];
            if (symbols.sh_type != SHT_DYNSYM || symbols.sh_link >= header->e_shnum ||
                symbols.sh_entsize != sizeof(Elf64_Sym) || !within(symbols.sh_offset, symbols.sh_size))
                continue;
            const Elf64_Shdr& names = sections[symbols.sh_link];
            if (!within(names.sh_offset, names.sh_size))
                continue;
            kind = ModuleKind::kPlain;
            const auto* symbol = reinterpret_cast<const Elf64_Sym*>(bytes + symbols.sh_offset);
            const char* text = reinterpret_cast<const char*>(bytes + names.sh_offset);
            for (uint64_t s = 0; s < symbols.sh_size / sizeof(Elf64_Sym); ++s) {
                const uint64_t name = symbol[s].st_name;
                if (name + 7 <= names.sh_size && std::memcmp(text + name, "__tsan_", 7) == 0) {
                    kind = ModuleKind::kInstrumented;
                    break;
                }
            }
        }
    }
    ::munmap(map, static_cast<size_t>(st.st_size));
    return kind;
}

// The modules already read. Reports are made one at a time (the runtime holds its report lock),
// so this table is never used by two threads at once.
struct KnownModule {
    char path[512];
    ModuleKind kind;
};
KnownModule g_known[128];
int g_knownCount = 0;

ModuleKind KindOfModule(const char* path)
{
    for (int i = 0; i < g_knownCount; ++i)
        if (std::strcmp(g_known[i].path, path) == 0)
            return g_known[i].kind;
    const ModuleKind kind = KindOfFile(path);
    if (g_knownCount < static_cast<int>(sizeof g_known / sizeof g_known[0]) &&
        std::strlen(path) < sizeof g_known[0].path) {
        std::strcpy(g_known[g_knownCount].path, path);
        g_known[g_knownCount++].kind = kind;
    }
    return kind;
}

// Whether the module that made an access, whose path is left in `module`, is one built without
// ThreadSanitizer. That module is the one of the access's first frame outside the runtime (an
// access the runtime saw in an interceptor, memset say, was made by the interceptor's caller).
// False when it is built with ThreadSanitizer or cannot be told.
bool AccessInPlainModule(void* const* trace, int frames, char* module, size_t moduleSize)
{
    for (int f = 0; f < frames && trace[f] != nullptr; ++f) {
        void* offset = nullptr;
        if (__sanitizer_get_module_and_offset_for_pc(trace[f], module, moduleSize, &offset) == 0)
            return false;
        switch (KindOfModule(module)) {
        case ModuleKind::kRuntime:
            continue;
        case ModuleKind::kPlain:
            return true;
        case ModuleKind::kInstrumented:
        case ModuleKind::kUnknown:
            return false;
        }
    }
    return false;
}

} // namespace

bool __tsan::OnReport(const ReportDesc* report, bool suppressed)
{
    if (suppressed)
        return true;
    void* const desc = const_cast<ReportDesc*>(report);
    const char* description = nullptr;
    int count = 0, stacks = 0, mops = 0, locations = 0, mutexes = 0, threads = 0, uniqueTids = 0;
    void* sleepTrace[1] = {};
    if (__tsan_get_report_data(desc, &description, &count, &stacks, &mops, &locations, &mutexes,
                               &threads, &uniqueTids, sleepTrace, 1) == 0 ||
        description == nullptr || std::strcmp(description, "data-race") != 0 || mops < 2)
        return false;
    char line[1024] = "ThreadSanitizer: a data race inside";
    for (int m = 0; m < mops; ++m) {
        int tid = 0, size = 0, write = 0, atomic = 0;
        void* address = nullptr;
        void* trace[64] = {};
        if (__tsan_get_report_mop(desc, static_cast<uintptr_t>(m), &tid, &address, &size, &write,
                                  &atomic, trace, 64) == 0)
            return false;
        char module[512];
        if (!AccessInPlainModule(trace, 64, module, sizeof module))
            return false;
        const size_t used = std::strlen(line);
        std::snprintf(line + used, sizeof line - used, "%s %s (%s, thread T%d)", m == 0 ? "" : " and",
                      BaseName(module), write != 0 ? "write" : "read", tid);
    }
    const char* const tail = ", libraries not built with ThreadSanitizer: set aside as theirs\n";
    const size_t used = std::min(std::strlen(line), sizeof line - std::strlen(tail) - 1);
    std::strcpy(line + used, tail);
    ::write(STDERR_FILENO, line, std::strlen(line));
    return true;
}
