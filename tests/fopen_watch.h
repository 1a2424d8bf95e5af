#pragma once
// Watches the stdio opens of a test program: this header defines fopen and fopen64 for the whole
// executable (include it in exactly one source file of it); both note the path and mode of every
// open below the watched folder and then hand over to the next definition (the sanitizer's or the
// C library's). Used to check that every open of a medium file is close-on-exec ("e" in the mode).
// The file descriptors of open(2) are checked by the tests themselves (/proc/self/fd).

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace fopenwatch {

struct State {
    std::mutex mutex;
    std::string folder; // empty: nothing is noted
    std::vector<std::pair<std::string, std::string>> opens; // path, mode
};

inline State& TheState()
{
    static State state;
    return state;
}

inline void Note(const char* path, const char* mode)
{
    if (path == nullptr || mode == nullptr)
        return;
    State& s = TheState();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (!s.folder.empty() && std::strncmp(path, s.folder.c_str(), s.folder.size()) == 0)
        s.opens.emplace_back(path, mode);
}

// Notes the opens below `folder` until the scope ends; Opens() gives what was noted.
class Scope {
public:
    explicit Scope(std::string folder)
    {
        State& s = TheState();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.folder = std::move(folder);
        s.opens.clear();
    }
    ~Scope()
    {
        State& s = TheState();
        std::lock_guard<std::mutex> lock(s.mutex);
        s.folder.clear();
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    std::vector<std::pair<std::string, std::string>> Opens() const
    {
        State& s = TheState();
        std::lock_guard<std::mutex> lock(s.mutex);
        return s.opens;
    }
};

} // namespace fopenwatch

extern "C" FILE* fopen(const char* path, const char* mode)
{
    using Fn = FILE* (*)(const char*, const char*);
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fopen"));
    fopenwatch::Note(path, mode);
    return next(path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode)
{
    using Fn = FILE* (*)(const char*, const char*);
    static const Fn next = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "fopen64"));
    fopenwatch::Note(path, mode);
    return next(path, mode);
}
