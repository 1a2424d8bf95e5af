#include "players/filter_library.h"

#include <dlfcn.h>

namespace {

template <typename F>
bool Resolve(void* handle, const char* name, F& function)
{
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

CFilterLibrary* Load()
{
    void* handle = dlopen("libavfilter.so." AV_STRINGIFY(LIBAVFILTER_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
        return nullptr;
    static CFilterLibrary library;
    CFilterLibrary& l = library;
    if (Resolve(handle, "avfilter_get_by_name", l.getByName) && Resolve(handle, "avfilter_graph_alloc", l.graphAlloc) &&
        Resolve(handle, "avfilter_graph_free", l.graphFree) &&
        Resolve(handle, "avfilter_graph_create_filter", l.createFilter) &&
        Resolve(handle, "avfilter_inout_alloc", l.inOutAlloc) && Resolve(handle, "avfilter_inout_free", l.inOutFree) &&
        Resolve(handle, "avfilter_graph_parse_ptr", l.parse) && Resolve(handle, "avfilter_graph_config", l.config) &&
        Resolve(handle, "av_buffersrc_add_frame_flags", l.addFrame) &&
        Resolve(handle, "av_buffersink_get_frame", l.getFrame))
        return &library;
    return nullptr;
}

} // namespace

const CFilterLibrary* FilterLibrary()
{
    static const CFilterLibrary* const library = Load();
    return library;
}
