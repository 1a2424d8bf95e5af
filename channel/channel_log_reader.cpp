#include "channel/channel_log_reader.h"

#include "channel/medium_file.h"
#include "channel/medium_path.h"
#include "platform/messages.h"
#include "platform/read_failures.h"
#include "platform/thread_queue.h"
#include "records/date_time.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <new>
#include <string_view>
#include <unordered_set>

namespace fs = std::filesystem;

namespace {

// Longest log line we keep; the recorder's sentences are far shorter, the rest of a longer line
// is dropped (its bytes still count for the offsets of the lines after it).
constexpr size_t kMaxLogLine = 4096;
constexpr uint32_t kMaxFrameBytes = 16u << 20;
constexpr uint16_t kNoVideo = 0xFFFF;
// Line offset of a sample the timeline never stored.
constexpr uint32_t kNoLine = 0xFFFFFFFFu;

int Digits(std::string_view text, size_t at, size_t count)
{
    int v = 0;
    for (size_t i = at; i < at + count && i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        v = v * 10 + (text[i] - '0');
    return v;
}

// Start time of a recording from its file name: the date and time that follow the name's first
// comma ("...,YYYY-MM-DD,hh-mm-ss"); 0 when they are not a valid date-time.
CTime StartTimeFromName(const std::string& path)
{
    const std::string name = fs::path(path).filename().string();
    const size_t w = name.find(',');
    if (w == std::string::npos)
        return 0;
    return MakeCheckedTime(Digits(name, w + 1, 4), Digits(name, w + 6, 2), Digits(name, w + 9, 2),
                           Digits(name, w + 12, 2), Digits(name, w + 15, 2), Digits(name, w + 18, 2));
}

// Lines of a file with the byte offset at which each begins; "\r\n" and "\n" both end a line.
class LineReader {
public:
    LineReader(const CMediumFile& file, uint64_t start) : m_file(file), m_next(start) {}

    bool Next(std::string* line, uint64_t* offset)
    {
        line->clear();
        *offset = m_next;
        bool any = false;
        for (;;)
        {
            if (m_at == m_have)
            {
                m_bufferStart = m_next;
                m_have = m_file.ReadAt(m_bufferStart, m_buffer, sizeof m_buffer);
                m_at = 0;
                if (m_have == 0)
                    break;
            }
            const char c = static_cast<char>(m_buffer[m_at++]);
            ++m_next;
            any = true;
            if (c == '\n')
                break;
            if (line->size() < kMaxLogLine)
                line->push_back(c);
        }
        if (!line->empty() && line->back() == '\r')
            line->pop_back();
        return any;
    }

private:
    const CMediumFile& m_file;
    uint64_t m_next;
    uint64_t m_bufferStart = 0;
    uint8_t m_buffer[65536];
    size_t m_have = 0;
    size_t m_at = 0;
};

// Reads `size` bytes of picture data at `offset` of the data file `path` into out. The timeline
// found them inside the file, so a file gone or cut short since is a failed read of the calling
// thread.
bool ReadPictureData(const std::string& path, uint64_t offset, uint32_t size, uint8_t* out)
{
    CMediumFile vdd;
    if (!path.empty() && vdd.Open(path) && offset <= vdd.Size() && size <= vdd.Size() - offset &&
        vdd.ReadAt(offset, out, size) == size)
        return true;
    CountReadFailure();
    return false;
}

// GPS speed in cm/s kept to 16 bits, from knots.
uint32_t SpeedCentimetres(double knots)
{
    const double v = knots * 1.852 / 0.036;
    if (!std::isfinite(v) || v >= 9.2e18 || v <= -9.2e18)
        return 0;
    return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(std::trunc(v))) & 0xFFFF);
}

} // namespace

CChannelLogReader::CChannelLogReader() = default;

CChannelLogReader::~CChannelLogReader()
{
    Reset();
}

void CChannelLogReader::FreeTables()
{
    std::vector<uint32_t>().swap(m_lineOffset);
    std::vector<uint64_t>().swap(m_frameOffset);
    std::vector<uint32_t>().swap(m_frameSize);
    std::vector<uint16_t>().swap(m_logFile);
    std::vector<uint16_t>().swap(m_videoFile);
    std::vector<CTime>().swap(m_sampleTime);
    for (auto* table : {&m_accelX, &m_accelY, &m_accelZ})
        std::vector<int16_t>().swap(*table);
    std::vector<uint32_t>().swap(m_sampleSpeed);
    std::vector<uint16_t>().swap(m_samplePulses);
    std::vector<uint8_t>().swap(m_frameLost);
    m_tablesAllocated = false;
}

bool CChannelLogReader::AllocTimeline(const std::vector<CChannelLogEntry>& entries, uint32_t total, uint16_t n)
{
    const size_t count = std::min<size_t>(n, entries.size());
    m_sampleCount = total;
    m_streamKind = count > 0 ? entries[0].m_streamKind : static_cast<uint8_t>(CSK_UNKNOWN);
    bool needDecoder = false;
    m_coveringPaths.clear();
    for (size_t e = 0; e < count; ++e)
    {
        needDecoder = needDecoder || entries[e].m_streamKind == CSK_MPEG4;
        m_coveringPaths.insert(m_coveringPaths.end(), entries[e].m_recordings.begin(), entries[e].m_recordings.end());
    }
    m_coveringSlot.clear();
    m_coveringIndex.clear();
    std::map<std::string, size_t> slotOfPath;
    for (const std::string& path : m_coveringPaths)
    {
        auto [it, added] = slotOfPath.emplace(path, m_coveringIndex.size());
        if (added)
            m_coveringIndex.emplace_back();
        m_coveringSlot.push_back(it->second);
    }

    FreeTables();
    try
    {
        m_lineOffset.assign(total, kNoLine);
        m_frameOffset.assign(total, kChannelNoOffset);
        m_frameSize.assign(total, 0);
        m_logFile.assign(total, 0);
        m_videoFile.assign(total, kNoVideo);
        m_sampleTime.assign(total, 0);
        m_accelX.assign(total, 0);
        m_accelY.assign(total, 0);
        m_accelZ.assign(total, 0);
        m_sampleSpeed.assign(total, 0);
        m_samplePulses.assign(total, 0);
        m_frameLost.assign(total, 0);
    }
    catch (const std::bad_alloc&)
    {
        FreeTables();
        m_sampleCount = 0;
        return false;
    }
    m_tablesAllocated = true;

    ChannelPictureSize(count > 0 ? entries[0].m_sizeCode : 0, &m_timelineWidth, &m_timelineHeight);
    m_pictureWidth = 640;
    m_pictureHeight = 480;
    if (!needDecoder)
        return true;
    m_decoderOpen = m_codec.OpenDecoder(m_timelineWidth, m_timelineHeight);
    return m_decoderOpen;
}

void CChannelLogReader::ParseCovering(const std::string& basePath, CoveringIndex* index)
{
    index->parsed = true;
    const std::string vdxPath = SiblingOf(basePath, ".vdx");
    CFrameInfoRec probe;
    if (vdxPath.empty() || !probe.ProbeIndexFile(vdxPath))
        return;
    probe.ProbeSizeCode(basePath);
    index->firstType = probe.m_frameType;
    index->sizeCode = probe.m_sizeCode;
    index->vddPath = SiblingOf(basePath, ".vdd");
    bool haveData = false;
    uint64_t dataSize = 0;
    {
        CMediumFile vdd;
        if (!index->vddPath.empty() && vdd.Open(index->vddPath))
        {
            haveData = true;
            dataSize = vdd.Size();
        }
    }
    // Each recording is read with its own entry size and the header length of its frames.
    const size_t entrySize = probe.m_version == 1 ? 66 : 69;
    const uint32_t headerSize = FrameHeaderSizeForType(probe.m_frameType);
    CMediumFile vdx;
    if (!vdx.Open(vdxPath))
        return;
    CFrameInfoRec rec;
    rec.m_entrySize = static_cast<uint8_t>(entrySize);
    uint8_t chunk[kMaxIndexEntrySize];
    uint64_t blockStart = 0;
    bool inEvent = false;
    uint16_t lastBits = 0;
    CTime timeMax = 0;
    for (uint32_t e = 0;; ++e)
    {
        if (vdx.ReadAt(static_cast<uint64_t>(e) * entrySize, chunk, entrySize) != entrySize ||
            !IsIndexEntryMarker(chunk, entrySize))
            break;
        rec.ParseIndexEntry(chunk, entrySize);
        index->entryCount = e + 1;
        const CTime te = rec.m_entryTime.GetTime();
        const uint32_t block = rec.m_blockSize;
        if (rec.m_frameType == CFT_JPEG || rec.m_frameType == CFT_MPEG4_KEY)
        {
            timeMax = index->pickEntry.empty() ? te : std::max(timeMax, te);
            index->pickEntry.push_back(e);
            index->pickTimeMax.push_back(timeMax);
            index->pickOffset.push_back(blockStart + headerSize);
            // A block that cannot hold its header is a missing frame; one that the data file does
            // not hold (any more) is lost: fetching it is a failed read.
            const bool fits = block >= headerSize;
            const bool whole = fits && haveData && blockStart + block <= dataSize;
            index->pickSize.push_back(whole ? block - headerSize : 0);
            index->pickLost.push_back(fits && !whole);
        }
        const uint8_t state = rec.m_recordingState;
        if (state == 1 || state == 2)
            inEvent = false;
        const uint8_t trigger = rec.TriggerByte();
        if ((trigger & 0xA7) != 0 && (state == 3 || state == 4))
        {
            const uint16_t bits = ChannelMarkBits(trigger, rec.m_triggerNumber, rec.m_triggerBits);
            if (!inEvent || bits != lastBits)
            {
                lastBits = bits;
                inEvent = true;
                index->marks.push_back({e, te, bits});
            }
        }
        blockStart += block;
    }
}

CChannelLogReader::CoveringIndex& CChannelLogReader::Covering(uint16_t v)
{
    CoveringIndex& index = m_coveringIndex[m_coveringSlot[v]];
    if (!index.parsed)
        ParseCovering(m_coveringPaths[v], &index);
    return index;
}

bool CChannelLogReader::BuildTimeline(const std::vector<CChannelLogEntry>& entries, uint16_t n,
                                      QObject* progressWindow)
{
    const size_t count = std::min<size_t>(n, entries.size());
    m_parser.m_sampleTag = 0;
    m_parser.m_parseState = 0;
    m_parser.m_gsvCount = 0;
    m_parser.m_gsvChecksums.clear();
    m_parser.m_satellites.clear();
    m_parser.m_gsvAllocated = false;
    m_parser.m_fixQuality = 0;
    m_parser.m_mountAngle = 0;
    m_parser.m_zeroX = m_parser.m_zeroY = m_parser.m_zeroZ = 0;
    m_parser.m_extInputs = 0;
    m_fileFirstSample.push_back(0);

    uint64_t sum = 0;
    for (size_t e = 0; e < count; ++e)
        sum += entries[e].m_sampleCount;
    const uint64_t step = sum != 0 ? 1000000 / sum : 0;

    // Start time and index version of every covering recording.
    const size_t coverings = std::min<size_t>(std::min(m_coveringPaths.size(), m_coveringSlot.size()), kNoVideo);
    std::vector<CTime> startTimes(coverings, 0);
    for (size_t v = 0; v < coverings; ++v)
    {
        const std::string vdx = SiblingOf(m_coveringPaths[v], ".vdx");
        if (vdx.empty())
            continue;
        CFrameInfoRec probe;
        if (probe.ProbeIndexFile(vdx))
            m_coveringVersion = probe.m_version;
        startTimes[v] = StartTimeFromName(vdx);
    }

    CTime minimum = count > 0 ? entries[0].m_firstTime : 0;
    CTime maximum = 0;
    uint32_t k = 0;
    std::unordered_set<uint32_t> keys(m_eventKeys.begin(), m_eventKeys.end());
    // Per covering recording and key base: how many of its event entries were looked at.
    std::map<std::pair<size_t, uint32_t>, size_t> markCursor;

    // Samples the logs hold, also those past the room the list made for them.
    uint64_t found = 0;
    auto storeSample = [&](size_t logIndex, uint32_t keyBase) {
        ++found;
        if (k >= m_sampleCount || k >= m_sampleTime.size())
            return;
        const CGpsLogParser& p = m_parser;
        m_accelX[k] = p.m_calX;
        m_accelY[k] = p.m_calY;
        m_accelZ[k] = p.m_calZRel;
        m_sampleSpeed[k] = SpeedCentimetres(p.m_speedKnots);
        m_lineOffset[k] = p.m_sampleTag;
        m_logFile[k] = static_cast<uint16_t>(logIndex);
        m_samplePulses[k] = p.m_pulses;
        const CTime t = p.m_fixQuality != 0 ? p.m_rmcTime : p.m_drlTime;
        m_sampleTime[k] = t;
        minimum = std::min(minimum, t);
        maximum = std::max(maximum, t);
        if (p.m_fixQuality != 0 && (p.m_latitude != 0.0 || p.m_longitude != 0.0))
        {
            m_hasGps = true;
            if (m_firstPosition[0] == 0.0)
            {
                m_firstPosition[0] = p.m_latitude;
                m_firstPosition[1] = p.m_longitude;
            }
        }
        uint16_t video = kNoVideo;
        for (size_t v = 0; v < coverings; ++v)
            if (startTimes[v] <= t)
                video = static_cast<uint16_t>(v);
        m_videoFile[k] = video;
        if (video != kNoVideo)
        {
            const CoveringIndex& index = Covering(video);
            const auto at = std::lower_bound(index.pickTimeMax.begin(), index.pickTimeMax.end(), t);
            uint32_t lastEntry = index.entryCount == 0 ? 0 : index.entryCount - 1;
            if (at != index.pickTimeMax.end())
            {
                const size_t pick = static_cast<size_t>(at - index.pickTimeMax.begin());
                lastEntry = index.pickEntry[pick];
                m_frameOffset[k] = index.pickOffset[pick];
                m_frameSize[k] = index.pickSize[pick];
                m_frameLost[k] = index.pickLost[pick];
            }
            // The event entries up to the picked one (all of them when none was picked), each
            // added once by its key.
            size_t& cursor = markCursor[{m_coveringSlot[video], keyBase}];
            while (cursor < index.marks.size() && index.marks[cursor].entry <= lastEntry)
            {
                const CoveringIndex::Mark& mark = index.marks[cursor++];
                const uint32_t key = keyBase + mark.entry;
                if (!keys.insert(key).second)
                    continue;
                m_eventTimes.push_back(mark.time);
                m_eventKeys.push_back(key);
                m_eventFlags.push_back(mark.bits);
                m_eventSamples.push_back(k);
            }
        }
        ++k;
    };

    std::string line;
    for (size_t j = 0; j < count; ++j)
    {
        CMediumFile log;
        if (!log.Open(entries[j].m_logPath))
            return false;
        m_logPaths.push_back(entries[j].m_logPath);
        // Samples name their log by its place in m_logPaths, which only Reset empties.
        const size_t logIndex = std::min<size_t>(m_logPaths.size() - 1, 0xFFFF);
        if (PeekWorkerCancel() != 0)
            return false;
        const uint32_t keyBase = k;
        const uint64_t foundBefore = found;
        LineReader reader(log, 0);
        uint64_t offset = 0;
        // A parsed sample that is not stored yet.
        bool pending = false;
        while (reader.Next(&line, &offset))
        {
            if (PeekWorkerCancel() != 0)
                return false;
            if (line.empty())
                continue;
            const std::string_view id = CGpsLogParser::SentenceId(line);
            const uint32_t tag = static_cast<uint32_t>(std::min<uint64_t>(offset, 0xFFFFFFFFu));
            if (id == "$QZDRL3" && pending)
            {
                storeSample(logIndex, keyBase);
                pending = false;
            }
            if (m_parser.ParseSentence(line, tag) == 0)
            {
                if (pending)
                {
                    storeSample(logIndex, keyBase);
                    PostMessageTo(progressWindow, UM_PROGRESS_POS, static_cast<uintptr_t>(step * k / 10000));
                }
                m_parser.ParseDrl(line, tag);
            }
            if (id == "$QZDRL")
                pending = m_parser.m_parseState == 2;
        }
        if (pending)
            storeSample(logIndex, keyBase);
        // A log emptied since it was listed: the history the list offered cannot be read.
        if (found == foundBefore && entries[j].m_sampleCount != 0)
        {
            CountReadFailure();
            return false;
        }
        m_fileFirstSample.push_back(k);
    }

    if (minimum < maximum)
    {
        m_firstTime = minimum;
        m_lastTime = maximum;
    }
    else if (m_sampleCount > 0 && !m_sampleTime.empty())
    {
        m_firstTime = m_sampleTime.front();
        m_lastTime = m_sampleTime[std::min<size_t>(m_sampleCount, m_sampleTime.size()) - 1];
    }
    return true;
}

bool CChannelLogReader::ReadLogSample(uint32_t i)
{
    if (i >= m_sampleCount || i >= m_logFile.size() || m_logFile[i] >= m_logPaths.size())
        return false;
    // The timeline read the sample's line: a log gone or cut short since is a failed read, and
    // the parser keeps the sample before.
    CMediumFile log;
    if (!log.Open(m_logPaths[m_logFile[i]]))
    {
        CountReadFailure();
        return false;
    }
    LineReader reader(log, m_lineOffset[i]);
    std::string line;
    uint64_t offset = 0;
    if (!reader.Next(&line, &offset) && m_lineOffset[i] != kNoLine)
    {
        CountReadFailure();
        return false;
    }
    m_parser.ParseDrl(line, m_lineOffset[i]);
    while (reader.Next(&line, &offset) && m_parser.ParseSentence(line, i) == 1)
    {
    }
    return true;
}

bool CChannelLogReader::Fetchable(uint32_t i) const
{
    if (i < m_frameLost.size() && m_frameLost[i] != 0)
    {
        CountReadFailure();
        return false;
    }
    return i < m_sampleCount && i < m_videoFile.size() && m_videoFile[i] != kNoVideo &&
           m_videoFile[i] < m_coveringSlot.size() && m_frameOffset[i] != kChannelNoOffset && m_frameSize[i] != 0;
}

bool CChannelLogReader::GetFrameImage(uint32_t i)
{
    m_pictureBuf.Clear();
    if (!Fetchable(i))
        return false;
    const CoveringIndex& covering = Covering(m_videoFile[i]);
    // The covering recording's first frame says how its pictures are stored; only frames of
    // another kind fall back on the log's stream kind.
    if (covering.firstType == CFT_JPEG)
        return JpegOnly(i, covering);
    if (covering.firstType == CFT_MPEG4_KEY || covering.firstType == CFT_MPEG4_DELTA)
        return DecodeOnly(i, covering);
    return m_streamKind == CSK_MPEG4 ? DecodeOnly(i, covering) : JpegOnly(i, covering);
}

bool CChannelLogReader::ReadJpegFrame(uint32_t i)
{
    m_pictureBuf.Clear();
    if (!Fetchable(i))
        return false;
    const CoveringIndex& covering = Covering(m_videoFile[i]);
    if (covering.firstType == CFT_MPEG4_KEY || covering.firstType == CFT_MPEG4_DELTA)
        return DecodeOnly(i, covering);
    return JpegOnly(i, covering);
}

bool CChannelLogReader::DecodeFrame(uint32_t i)
{
    m_pictureBuf.Clear();
    if (!Fetchable(i))
        return false;
    const CoveringIndex& covering = Covering(m_videoFile[i]);
    if (covering.firstType == CFT_JPEG)
        return JpegOnly(i, covering);
    return DecodeOnly(i, covering);
}

bool CChannelLogReader::JpegOnly(uint32_t i, const CoveringIndex& covering)
{
    m_pictureBuf.Clear();
    const uint32_t size = m_frameSize[i];
    // The same ceiling as the recording reader's, so both show the same frames.
    if (static_cast<uint64_t>(size) + 16 > kChannelJpegCeiling)
        return false;
    ChannelPictureSize(covering.sizeCode, &m_pictureWidth, &m_pictureHeight);
    std::vector<uint8_t> jpeg(static_cast<size_t>(size) + 2);
    jpeg[0] = 0xFF;
    jpeg[1] = 0xD8;
    if (!ReadPictureData(covering.vddPath, m_frameOffset[i], size, jpeg.data() + 2))
        return false;
    m_pictureBuf.Take(std::move(jpeg));
    return true;
}

bool CChannelLogReader::DecodeOnly(uint32_t i, const CoveringIndex& covering)
{
    m_pictureBuf.Clear();
    const uint32_t size = m_frameSize[i];
    if (size > kMaxFrameBytes)
        return false;
    std::vector<uint8_t> data(size);
    if (!ReadPictureData(covering.vddPath, m_frameOffset[i], size, data.data()))
        return false;

    uint32_t width = m_timelineWidth, height = m_timelineHeight;
    if (covering.sizeCode >= 2 && covering.sizeCode <= 5)
        ChannelPictureSize(covering.sizeCode, &width, &height);
    // A decoder of another size is replaced; one is opened here too when the chosen logs did not
    // announce MPEG-4 recordings but a covering recording holds them.
    m_decoderOpen = m_codec.OpenDecoder(width, height);
    if (!m_decoderOpen)
        return false;
    m_codec.Flush();
    int64_t tag = -1;
    if (!m_codec.Send(data.data(), data.size(), 0))
        return false;
    int got = m_codec.Receive(&tag);
    if (got == 0)
    {
        // A decoder that holds the picture back gives it up when drained.
        m_codec.Send(nullptr, 0, 0);
        got = m_codec.Receive(&tag);
    }
    if (got != 1 || tag != 0)
        return false;
    std::vector<uint8_t> jpeg;
    if (!m_codec.EncodeHeldPicture(&jpeg))
        return false;
    m_pictureBuf.Take(std::move(jpeg));
    m_pictureWidth = width;
    m_pictureHeight = height;
    return m_pictureBuf.m_valid;
}

bool CChannelLogReader::Reset()
{
    FreeTables();
    m_pictureBuf.Clear();
    m_codec.CloseDecoder();
    m_decoderOpen = false;
    m_logPaths.clear();
    m_coveringPaths.clear();
    m_coveringSlot.clear();
    m_coveringIndex.clear();
    m_eventTimes.clear();
    m_eventKeys.clear();
    m_eventFlags.clear();
    m_eventSamples.clear();
    m_fileFirstSample.clear();
    m_hasGps = false;
    return true;
}
