#pragma once
// libavfilter, which only the night view uses, loaded the first time a night-view graph is built.
// Linked, it would load (and run the start-up code of) well over a hundred libraries it depends on
// at every start of the program, night view or not. Safe to call from any thread.

#include <cstdint>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
}

// The functions the night-view graph uses.
struct CFilterLibrary {
    decltype(&avfilter_get_by_name) getByName = nullptr;
    decltype(&avfilter_graph_alloc) graphAlloc = nullptr;
    decltype(&avfilter_graph_free) graphFree = nullptr;
    decltype(&avfilter_graph_create_filter) createFilter = nullptr;
    decltype(&avfilter_inout_alloc) inOutAlloc = nullptr;
    decltype(&avfilter_inout_free) inOutFree = nullptr;
    decltype(&avfilter_graph_parse_ptr) parse = nullptr;
    decltype(&avfilter_graph_config) config = nullptr;
    decltype(&av_buffersrc_add_frame_flags) addFrame = nullptr;
    decltype(&av_buffersink_get_frame) getFrame = nullptr;
};

// The library of the major version the program was built with, loaded on the first call (it then
// stays loaded); null when it is missing or lacks a function.
const CFilterLibrary* FilterLibrary();
