// The software OpenGL driver keeps some of its state in its own globals and is unloaded when the
// display closes at exit; the leak checker then no longer sees those roots and reports the state
// as leaked. Suites that draw with OpenGL keep the driver loaded for the life of the process.

#pragma once

#include <dlfcn.h>
#include <link.h>

#include <cstring>

inline void KeepOpenGlDriverLoaded()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "_dri.so") != nullptr)
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
