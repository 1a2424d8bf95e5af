#pragma once
// The hand-over of a listed block-stream recording (or of the chosen logs) from the recording
// store to the recording player (the log player). The store's library lies below the players, so the store's attach operations live here:
// they take the store's list entry and reader, give the player the card's car-pulse setting and
// let the player open the recording.

#include <cstddef>
#include <cstdint>

class CLogPlayer;
class CRecordStore;
class CRecordingPlayer;
class QObject;

// Attaches entry `index` of the store's normal (event) list to the player, sets the player's
// pulse divisor and its companion byte from the card-format header (after any override file) and
// returns the player's OpenRecording(window) result: 1, 0, 2, 4 or 10. An index past the list is a
// caller error and gives 0 without touching the player.
uint8_t AttachNormalRecording(CRecordStore& store, uint16_t index, CRecordingPlayer& player, QObject* window);
uint8_t AttachEventRecording(CRecordStore& store, uint16_t index, CRecordingPlayer& player, QObject* window);

// Hands the logs ticked in the store's log list to the log player: one flag byte per log (not 0 =
// chosen; logs past `flagCount` are not chosen). The chosen logs are copied in list order and
// attached with the sum of their frame counts, the store's extra-camera count (for a data folder
// 0 for device code 51, else 1) and the card-format header's pulse pair, then scanned. `chosen`
// receives the number of chosen logs (not written when the store has no log). 0 when the store has
// no log or none is chosen, else the scan's step result (1, 0, 2, 4 or 10).
uint8_t SendSelectedLogsToPlayer(CRecordStore& store, CLogPlayer& player, const uint8_t* flags, size_t flagCount,
                                 uint16_t& chosen, QObject* window);
