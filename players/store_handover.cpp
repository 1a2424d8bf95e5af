#include "players/store_handover.h"

#include "players/log_player.h"
#include "players/recording_player.h"
#include "sources/record_store.h"

namespace {

uint8_t AttachListedRecording(CRecordStore& store, uint8_t list, uint16_t index, CRecordingPlayer& player,
                              QObject* window)
{
    const CQZRecList* entry = store.RecordingAt(list, index);
    if (entry == nullptr)
        return 0;
    player.AttachRecording(*entry, store.m_pReader);
    player.m_pulseDivisor = store.CarPulseType();
    player.m_pulseSpeedFlag = store.PulseSpeedFlag();
    return player.OpenRecording(window);
}

} // namespace

uint8_t AttachNormalRecording(CRecordStore& store, uint16_t index, CRecordingPlayer& player, QObject* window)
{
    return AttachListedRecording(store, LIST_NORMAL, index, player, window);
}

uint8_t AttachEventRecording(CRecordStore& store, uint16_t index, CRecordingPlayer& player, QObject* window)
{
    return AttachListedRecording(store, LIST_EVENT, index, player, window);
}

uint8_t SendSelectedLogsToPlayer(CRecordStore& store, CLogPlayer& player, const uint8_t* flags, size_t flagCount,
                                 uint16_t& chosen, QObject* window)
{
    CUnitArray<CQZLogList> copies;
    uint32_t total = 0;
    if (!store.CollectSelectedLogs(flags, flagCount, chosen, copies, total))
        return 0;
    const uint16_t count = static_cast<uint16_t>(copies.size());
    player.AttachLogs(store.m_pReader, copies.data(), total, count, store.m_nAreaCount, store.CarPulseType(),
                      store.PulseSpeedFlag());
    return player.ScanLogs(copies.data(), count, window);
}
