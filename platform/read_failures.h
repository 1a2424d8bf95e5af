#pragma once
// Reads of the recorder's medium that failed, counted per thread: a read error, a file that went
// away, or a file that ended before the data its index or table places there. The count belongs
// to the thread that needed the data, so whoever asked for it (a load, a playback tick) tells a
// medium that went away or was cut short by comparing the count before and after. A thread that
// reads ahead for another does not count: it hands the failure to the fetch that takes its
// result, so a frame read ahead and never needed stops nothing.
//
// A frame that was read but is damaged (a decoder error, a size beyond what we accept) is no
// read failure.

#include <cstdint>

// Failed reads of the calling thread since it started.
uint32_t ReadFailuresOfThisThread();
// Counts one failed read for the calling thread.
void CountReadFailure();
