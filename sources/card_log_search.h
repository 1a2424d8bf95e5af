#pragma once
// Ring searches of a raw card's log (history) area.
//
// The log area is a ring like the recording areas (see card_area_search.h), written in 256-byte
// halves, two per sector: log records, the sample block beside a record and the link record that
// closes a session. These routines find how far the ring has been written and where its oldest
// intact record lies, and enter the valid part as one run (not wrapped) or two runs (wrapped:
// older part first) with area code AREA_LOG in the source reader's card table.
//
// The same rules as for the recording areas hold: every sector visited lies inside the area,
// every loop is bounded, and the worker's queue is polled (2 cancelled, 4 medium removed).

#include "records/log_rec.h"
#include "sources/card_area_search.h"

#include <cstdint>
#include <string>

// Enters the runs of the log area [areaFirst, areaLast] with base lap `baseLap`. 1 in general, 0
// when the area's first sector cannot be read or the bisection finds nothing, 2/4 cancelled.
uint8_t FindCardLogArea(const std::string& driveRoot, CSourceReader* reader, uint8_t* buffer, uint32_t areaFirst,
                        uint32_t areaLast, uint32_t baseLap, uint8_t channel, int32_t deviceCode);

// Bisection over [low, high] for the newest log record of lap `lap` + 1 (out, with its sector).
uint8_t FindLogLapBoundaryBinary(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t low,
                                 uint32_t high, uint32_t lap, uint8_t channel, CLogRec& newest);
// Descent over the records' back links from the area's start to the oldest intact record (out,
// its read sector the sector it lies in); 1 when a start record was accepted.
uint8_t WalkLogBackLinks(CSourceReader* reader, uint8_t* buffer, const CardAreaBounds& area, uint32_t lap,
                         uint8_t channel, CLogRec& oldest);
// Adds the log run that begins at `start`; its end is sought forward from `end`. 1 when added.
uint8_t AddCardLogEntries(const std::string& driveRoot, CSourceReader* reader, uint8_t* buffer,
                          const CardAreaBounds& area, uint32_t start, uint32_t end, uint32_t lap, uint8_t channel,
                          int32_t deviceCode);
