#include "channel/channel_recording_reader.h"

#include "channel/medium_file.h"
#include "channel/medium_path.h"
#include "platform/codepage.h"
#include "platform/messages.h"
#include "platform/read_failures.h"
#include "platform/thread_queue.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <algorithm>
#include <filesystem>
#include <exception>
#include <new>
#include <thread>

namespace fs = std::filesystem;

namespace {

// Prefix of a stored JPEG frame: start-of-image and an empty comment segment of length 12.
constexpr uint8_t kJpegPrefix[16] = {0xFF, 0xD8, 0xFF, 0xFE, 0x00, 0x0C, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
// Bytes of one stored frame we are ready to read at all (far above any picture these recorders
// make); a larger size can only come from a damaged index.
constexpr uint32_t kMaxFrameBytes = 16u << 20;
// Bytes of one sound block we are ready to read (a tenth of a second is 800 bytes).
constexpr uint32_t kMaxSoundBytes = 1u << 20;
// Pictures a decoder may hold back before we give up on the one we want.
constexpr uint32_t kMaxDecoderDelay = 8;
// The A-law byte of silence.
constexpr uint8_t kALawSilence = 0xD5;

bool AbortWaiting()
{
    const CThreadMessageQueue* queue = CThreadMessageQueue::Current();
    return queue && queue->Peek(UM_WORKER_ABORT);
}

struct EventTexts {
    std::string impact, startBrake, steering, oneTouch, external, separator;
    EventTexts()
        : impact(Utf8ToCp932("[衝撃]")), startBrake(Utf8ToCp932("[急発進/急ブレーキ]")),
          steering(Utf8ToCp932("[急ハンドル]")), oneTouch(Utf8ToCp932("[ワンタッチ]")),
          external(Utf8ToCp932("[外部トリガ]")), separator(", ")
    {
    }
};

const EventTexts& Texts()
{
    static const EventTexts texts;
    return texts;
}

} // namespace

void ChannelPictureSize(uint8_t sizeCode, uint32_t* width, uint32_t* height)
{
    switch (sizeCode)
    {
    case 2: *width = 320, *height = 240; break;
    case 3: *width = 720, *height = 240; break;
    case 5: *width = 1280, *height = 960; break;
    default: *width = 640, *height = 480; break;
    }
}

uint16_t ChannelMarkBits(uint8_t triggerByte, uint8_t triggerNumber, uint8_t triggerBits)
{
    uint32_t bits = static_cast<uint32_t>(triggerByte) << 8;
    if (triggerBits != 0)
        bits |= triggerBits;
    else if (triggerNumber == 1)
        bits |= 1;
    else if (triggerNumber > 1)
        bits |= 1u << ((triggerNumber - 1) % 32); // a bit at 16 or above falls off the 16-bit result
    return static_cast<uint16_t>(bits);
}

uint8_t ALawToUnsigned8(uint8_t alaw)
{
    const int a = alaw ^ 0x55;
    int t = (a & 0x0F) << 4;
    const int segment = (a & 0x70) >> 4;
    if (segment == 0)
        t += 8;
    else if (segment == 1)
        t += 0x108;
    else
        t = (t + 0x108) << (segment - 1);
    const int linear = (a & 0x80) ? t : -t;
    return static_cast<uint8_t>((linear + 32768) >> 8);
}

CChannelRecordingReader::CChannelRecordingReader() = default;

CChannelRecordingReader::~CChannelRecordingReader()
{
    Reset();
}

bool CChannelRecordingReader::SelectEntry(CChannelListEntry entry)
{
    StopReadAhead();
    m_basePaths.clear();
    m_audioPaths.clear();
    m_basePaths = std::move(entry.m_basePaths);
    m_frameCount = entry.m_frameCount;
    m_streamKind = entry.m_streamKind;
    m_entriesPerSecond = entry.m_entriesPerSecond;
    m_frameInfo = entry.m_firstFrame;
    return true;
}

void CChannelRecordingReader::FreeTables()
{
    for (auto* table : {&m_frameOffset, &m_audioOffset})
        std::vector<uint64_t>().swap(*table);
    for (auto* table : {&m_frameSize, &m_keyDistance, &m_audioSize})
        std::vector<uint32_t>().swap(*table);
    for (auto* table : {&m_frameFile, &m_audioFile})
        std::vector<uint16_t>().swap(*table);
    std::vector<CTime>().swap(m_frameTime);
    for (auto* table : {&m_accelX, &m_accelY, &m_accelZ})
        std::vector<int16_t>().swap(*table);
    std::vector<uint8_t>().swap(m_frameLost);
    m_frameData.Close();
    m_frameDataFile = kNoFrameFile;
    m_vddPaths.clear();
    m_addPaths.clear();
    m_tablesAllocated = false;
}

bool CChannelRecordingReader::AllocTables()
{
    // An audio block holds 0.1 s: at five entries a second or fewer a frame spans several blocks.
    const uint64_t audioEntries =
        m_entriesPerSecond <= 5 ? static_cast<uint64_t>(m_frameCount) * (10 / m_entriesPerSecond) : m_frameCount;
    try
    {
        m_frameOffset.assign(m_frameCount, kChannelNoOffset);
        m_frameSize.assign(m_frameCount, 0);
        m_frameFile.assign(m_frameCount, 0);
        m_keyDistance.assign(m_frameCount, 0);
        m_frameTime.assign(m_frameCount, 0);
        m_accelX.assign(m_frameCount, 0);
        m_accelY.assign(m_frameCount, 0);
        m_accelZ.assign(m_frameCount, 0);
        m_frameLost.assign(m_frameCount, 0);
        m_audioOffset.assign(audioEntries, 0);
        m_audioSize.assign(audioEntries, 0);
        m_audioFile.assign(audioEntries, 0);
    }
    catch (const std::bad_alloc&)
    {
        FreeTables();
        return false;
    }
    return true;
}

const std::string& CChannelRecordingReader::VddPath(uint16_t file) const
{
    static const std::string none;
    return file < m_vddPaths.size() ? m_vddPaths[file] : none;
}

void CChannelRecordingReader::PairAudio(const std::string& basePath)
{
    const CTime t = ParseNameTimeFromTail(basePath);
    // A name without a date pairs with nothing rather than with every other undated name.
    if (t == 0)
        return;
    const fs::path folder = fs::path(basePath).parent_path();
    const std::string list = folder.filename().string();
    const std::string channel = folder.parent_path().filename().string();
    std::string audioDir = folder.string();
    if (EqualNoCase(channel, "ch1") && (EqualNoCase(list, "normal") || EqualNoCase(list, "event")))
    {
        const std::string root = folder.parent_path().parent_path().string();
        if (!ResolveMediumPath(root, EqualNoCase(list, "normal") ? "audio/normal" : "audio/event", &audioDir))
            return;
    }
    for (const std::string& adx : ListMediumFiles(audioDir, ".adx"))
    {
        const std::string title = WithoutLast4(fs::path(adx).filename().string());
        const CTime at = ParseNameTimeFromTail(title);
        if (at != 0 && (at == t || at == t + 1))
        {
            m_hasAudio = true;
            m_audioPaths.push_back(WithoutLast4(adx));
            std::string add;
            m_addPaths.push_back(FindSiblingWithExtension(adx, ".add", &add) ? add : std::string());
        }
    }
}

int CChannelRecordingReader::LoadRecording(QObject* progressWindow)
{
    StopReadAhead();
    FreeTables();
    m_tablesAllocated = true;
    if (m_entriesPerSecond == 0)
        m_entriesPerSecond = 1;
    if (!AllocTables())
        return 0;
    m_hasAudio = false;
    m_audioPaths.clear();
    m_audioCount = 0;
    if (m_basePaths.empty())
        return 0;

    std::vector<std::string> vdxPaths;
    for (const std::string& base : m_basePaths)
    {
        vdxPaths.push_back(SiblingOf(base, ".vdx"));
        m_vddPaths.push_back(SiblingOf(base, ".vdd"));
    }
    if (!m_frameInfo.ProbeIndexFile(vdxPaths[0]))
        return 0;
    m_frameInfo.ProbeSizeCode(m_basePaths[0]);
    const size_t entrySize = std::min<size_t>(m_frameInfo.m_entrySize, kMaxIndexEntrySize);
    const uint32_t headerSize = std::min<uint32_t>(m_frameInfo.m_headerSize, kMaxFrameHeaderSize);

    for (const std::string& base : m_basePaths)
    {
        if (PeekWorkerCancel() != 0)
            return 0;
        PairAudio(base);
    }

    // Index pass.
    uint32_t k = 0;
    uint32_t lastKey = 0;
    uint8_t previousState = 1;
    bool inEvent = false;
    uint8_t lastBits = 0;
    const size_t fileCount = std::min<size_t>(m_basePaths.size(), 0x10000);
    for (size_t j = 0; j < fileCount; ++j)
    {
        if (PeekWorkerCancel() != 0)
            return 0;
        CMediumFile vdx, vdd;
        // The list counted this file's frames, so an index that cannot be opened went away since:
        // its frames are lost, and so are those of the files after it, whose places depend on it.
        if (vdxPaths[j].empty() || !vdx.Open(vdxPaths[j]))
            break;
        const bool haveData = !m_vddPaths[j].empty() && vdd.Open(m_vddPaths[j]);
        const uint64_t dataSize = haveData ? vdd.Size() : 0;
        uint64_t sum = 0;
        uint64_t position = 0;
        uint8_t chunk[kMaxIndexEntrySize];
        while (k < m_frameCount)
        {
            if (vdx.ReadAt(position, chunk, entrySize) != entrySize || !IsIndexEntryMarker(chunk, entrySize))
                break;
            position += entrySize;
            m_frameInfo.ParseIndexEntry(chunk, entrySize);
            const uint64_t blockStart = sum;
            const uint32_t blockSize = m_frameInfo.m_blockSize;
            sum += blockSize;
            // A block too short for its header is a damaged entry: the frame has no picture. A
            // block the data file does not hold (any more) is lost: fetching it is a failed read.
            if (blockSize >= headerSize && haveData && sum <= dataSize)
            {
                m_frameOffset[k] = blockStart + headerSize;
                m_frameSize[k] = blockSize - headerSize;
            }
            else if (blockSize >= headerSize)
                m_frameLost[k] = 1;
            m_frameFile[k] = static_cast<uint16_t>(j);
            m_accelX[k] = m_frameInfo.m_calX;
            m_accelY[k] = m_frameInfo.m_calY;
            m_accelZ[k] = static_cast<int16_t>(m_frameInfo.m_calZ - 1000);
            m_frameTime[k] = m_frameInfo.m_entryTime.GetTime();

            if (m_frameInfo.m_gpsValid != 0)
            {
                if (m_frameInfo.m_latitude != 0.0 || m_frameInfo.m_longitude != 0.0)
                    m_hasGps = true;
                if (m_firstPosition[0] == 0.0)
                {
                    m_firstPosition[0] = m_frameInfo.m_latitudeDeg;
                    m_firstPosition[1] = m_frameInfo.m_longitudeDeg;
                }
            }

            if (m_frameInfo.m_frameType == CFT_MPEG4_KEY)
                lastKey = k;
            m_keyDistance[k] = m_frameInfo.m_frameType == CFT_MPEG4_DELTA ? k - lastKey : 0;

            const uint8_t state = m_frameInfo.m_recordingState;
            const uint8_t trigger = m_frameInfo.TriggerByte();
            const uint8_t bits = m_frameInfo.m_triggerBits;
            if (state == 1 || state == 2 || (previousState == 3 && state == 4))
                inEvent = false;
            previousState = state;
            if ((trigger & 0xA7) != 0 && (state == 3 || state == 4) && (!inEvent || bits != lastBits))
            {
                m_eventTimes.push_back(m_frameTime[k]);
                m_eventFrames.push_back(k);
                m_eventFlags.push_back(ChannelMarkBits(trigger, m_frameInfo.m_triggerNumber, bits));
                inEvent = true;
                lastBits = bits;
            }

            uint8_t header[kMaxFrameHeaderSize];
            if (haveData && blockStart + headerSize <= dataSize &&
                vdd.ReadAt(blockStart, header, headerSize) == headerSize)
                m_frameInfo.ParseFrameHeader(header, headerSize);
            ++k;
        }
        PostMessageTo(progressWindow, UM_PROGRESS_POS, 50 * j / m_basePaths.size());
    }
    // Frames the list counted that the index files no longer hold: cut short or gone since.
    for (; k < m_frameCount; ++k)
        m_frameLost[k] = 1;

    // Audio index pass.
    if (m_hasAudio)
    {
        uint32_t a = 0;
        const size_t audioFiles = std::min<size_t>(m_audioPaths.size(), 0x10000);
        for (size_t j = 0; j < audioFiles; ++j)
        {
            if (AbortWaiting())
                return 0;
            CMediumFile adx, add;
            const std::string adxPath = SiblingOf(m_audioPaths[j], ".adx");
            const uint64_t addSize = !m_addPaths[j].empty() && add.Open(m_addPaths[j]) ? add.Size() : 0;
            if (!adxPath.empty() && adx.Open(adxPath))
            {
                uint8_t entry[kAudioIndexEntrySize];
                for (uint64_t position = 0; a < m_audioSize.size(); position += kAudioIndexEntrySize)
                {
                    if (adx.ReadAt(position, entry, sizeof entry) != sizeof entry ||
                        !m_audioIndex.ParseEntry(entry, sizeof entry))
                        break;
                    const uint64_t offset = m_audioIndex.DataOffset();
                    m_audioOffset[a] = offset;
                    // Sound that does not lie inside the data file is no sound.
                    m_audioSize[a] = offset + m_audioIndex.m_dataSize <= addSize ? m_audioIndex.m_dataSize : 0;
                    m_audioFile[a] = static_cast<uint16_t>(j);
                    ++a;
                }
            }
            m_audioCount = a;
            PostMessageTo(progressWindow, UM_PROGRESS_POS, 50 + 50 * j / m_audioPaths.size());
        }
    }

    ChannelPictureSize(m_frameInfo.m_sizeCode, &m_width, &m_height);
    if (m_streamKind == CSK_MPEG4 && !OpenDecoder())
        return 0;
    return 1;
}

bool CChannelRecordingReader::FrameHasData(uint32_t i) const
{
    return i < m_frameCount && i < m_frameSize.size() && m_frameSize[i] != 0 && m_frameSize[i] != 0xFFFFFFFFu &&
           m_frameOffset[i] != kChannelNoOffset;
}

bool CChannelRecordingReader::Fetchable(uint32_t i) const
{
    if (Lost(i))
    {
        CountReadFailure();
        return false;
    }
    return FrameHasData(i);
}

bool CChannelRecordingReader::ReadFrameHeader(uint32_t i)
{
    const uint8_t headerSize = FrameHeaderSizeForStreamKind(m_streamKind);
    m_frameInfo.m_headerSize = headerSize;
    if (!Fetchable(i) || m_frameOffset[i] < headerSize)
        return false;
    CMediumFile vdd;
    uint8_t header[kMaxFrameHeaderSize];
    if (!vdd.Open(VddPath(m_frameFile[i])) ||
        vdd.ReadAt(m_frameOffset[i] - headerSize, header, headerSize) != headerSize)
    {
        CountReadFailure();
        return false;
    }
    return m_frameInfo.ParseFrameHeader(header, headerSize);
}

bool CChannelRecordingReader::OpenDecoder()
{
    StopReadAhead();
    if (m_decoderOpen && m_codec.IsDecoderOpen())
        return true;
    ChannelPictureSize(m_frameInfo.m_sizeCode, &m_width, &m_height);
    if (m_streamKind == CSK_JPEG)
        return false;
    m_decoderOpen = m_codec.OpenDecoder(m_width, m_height);
    m_runOpen = false;
    return m_decoderOpen;
}

bool CChannelRecordingReader::GetFrameImageNext(uint32_t i)
{
    switch (m_streamKind)
    {
    case CSK_JPEG: return ReadJpegFrame(i);
    case CSK_MPEG4_ALT:
    case CSK_MPEG4: return DecodeNextFrame(i);
    default: return false;
    }
}

bool CChannelRecordingReader::GetFrameImageAt(uint32_t i)
{
    switch (m_streamKind)
    {
    case CSK_JPEG: return ReadJpegFrame(i);
    case CSK_MPEG4_ALT:
    case CSK_MPEG4: return DecodeFrameFromKey(i);
    default: return false;
    }
}

CChannelRecordingReader::FrameRead CChannelRecordingReader::ReadFrameData(uint32_t f,
                                                                          std::vector<uint8_t>* out) const
{
    out->clear();
    if (Lost(f))
        return FrameRead::Failed;
    if (!FrameHasData(f) || m_frameSize[f] > kMaxFrameBytes)
        return FrameRead::Missing;
    if (m_frameDataFile != m_frameFile[f] || !m_frameData.IsOpen())
    {
        m_frameDataFile = kNoFrameFile;
        if (!m_frameData.Open(VddPath(m_frameFile[f])))
            return FrameRead::Failed;
        m_frameDataFile = m_frameFile[f];
    }
    const CMediumFile& vdd = m_frameData;
    const uint64_t offset = m_frameOffset[f];
    const uint32_t size = m_frameSize[f];
    // Checked against the file as it is now, before any buffer is made: the load found the block
    // inside it, so a shorter file was cut since.
    const uint64_t fileSize = vdd.Size();
    if (offset <= fileSize && size <= fileSize - offset)
    {
        out->resize(size);
        if (vdd.ReadAt(offset, out->data(), size) == size)
            return FrameRead::Done;
        out->clear();
    }
    // The next fetch opens the file again (the medium may have gone).
    m_frameData.Close();
    m_frameDataFile = kNoFrameFile;
    return FrameRead::Failed;
}

bool CChannelRecordingReader::ReadJpegFrame(uint32_t i)
{
    StopReadAhead();
    m_pictureBuf.Clear();
    if (!Fetchable(i) || static_cast<uint64_t>(m_frameSize[i]) + sizeof kJpegPrefix > kChannelJpegCeiling)
        return false;
    std::vector<uint8_t> data;
    if (!ReadDone(ReadFrameData(i, &data)))
        return false;
    std::vector<uint8_t> jpeg;
    jpeg.reserve(sizeof kJpegPrefix + data.size());
    jpeg.insert(jpeg.end(), kJpegPrefix, kJpegPrefix + sizeof kJpegPrefix);
    jpeg.insert(jpeg.end(), data.begin(), data.end());
    m_pictureBuf.Take(std::move(jpeg));
    return true;
}

bool CChannelRecordingReader::EncodePicture()
{
    std::vector<uint8_t> jpeg;
    if (!m_codec.EncodeHeldPicture(&jpeg))
        return false;
    m_pictureBuf.Take(std::move(jpeg));
    return m_pictureBuf.m_valid;
}

CChannelRecordingReader::FrameRead CChannelRecordingReader::DecodeRunTo(uint32_t from, uint32_t target)
{
    // Every frame fed must fit the work buffer of the run: the key frame's size, at least the
    // JPEG ceiling.
    const uint32_t key = target - std::min(m_keyDistance[target], target);
    const uint32_t limit = std::max(m_frameSize[key], kChannelJpegCeiling);
    if (m_nextFeed < from)
        m_nextFeed = from;
    std::vector<uint8_t> data;
    bool drained = false;
    for (;;)
    {
        int64_t tag = -1;
        int got;
        while ((got = m_codec.Receive(&tag)) == 1)
        {
            if (tag == target)
            {
                m_lastPicture = target;
                if (drained)
                    m_runOpen = false;
                return FrameRead::Done;
            }
            if (tag > static_cast<int64_t>(target))
                return FrameRead::Missing;
        }
        if (got < 0 || drained)
            return FrameRead::Missing;
        // A decoder that holds more pictures back than any stream of these recorders needs is
        // not followed further.
        if (m_nextFeed > target + kMaxDecoderDelay)
            return FrameRead::Missing;
        const uint32_t f = m_nextFeed;
        const FrameRead read = f < m_frameCount ? ReadFrameData(f, &data) : FrameRead::Missing;
        if (read != FrameRead::Done || data.size() > limit)
        {
            // Frames up to the wanted one must all be there (a failed read of one is a failed
            // read of the wanted frame); behind it, a missing or unreadable frame (or the end of
            // the recording) drains the decoder instead: the wanted frame did not need it.
            if (f <= target)
                return read == FrameRead::Failed ? FrameRead::Failed : FrameRead::Missing;
            m_codec.Send(nullptr, 0, 0);
            drained = true;
            continue;
        }
        ++m_nextFeed;
        if (!m_codec.Send(data.data(), data.size(), f) && f <= target)
            return FrameRead::Missing;
    }
}

bool CChannelRecordingReader::ReadDone(FrameRead read)
{
    if (read == FrameRead::Failed)
        CountReadFailure();
    return read == FrameRead::Done;
}

void CChannelRecordingReader::CloseRun()
{
    m_codec.Flush();
    m_runOpen = false;
    m_lastPicture = -1;
}

unsigned CChannelRecordingReader::ReadAheadEncoders()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores > 1 ? cores - 1 : 1u, 1u, 4u);
}

void CChannelRecordingReader::SetReadAheadDepth(uint32_t depth)
{
    StopReadAhead();
    m_readAhead.reset();
    m_readAheadDepth = depth;
}

void CChannelRecordingReader::StartReadAhead(uint32_t i)
{
    if (!m_readAhead)
    {
        try
        {
            m_readAhead = std::make_unique<CPictureReadAhead>(m_readAheadDepth, ReadAheadEncoders());
        }
        catch (const std::exception&)
        {
            // No threads (or no memory) for it: the fetches decode one by one.
            m_readAheadDepth = 0;
            return;
        }
    }
    m_readAhead->Start(i, [this](uint32_t f, AVFrame* picture) { return DecodeAhead(f, picture); });
}

void CChannelRecordingReader::StopReadAhead()
{
    // Every fetch in between was taken from the read-ahead, so a fetch that does not continue it
    // would decode from a key frame anyway; closing the run makes it do so.
    if (m_readAhead && m_readAhead->Stop())
        CloseRun();
}

CPictureReadAhead::Step CChannelRecordingReader::DecodeAhead(uint32_t i, AVFrame* picture)
{
    // The steps of DecodeNextFrame for a frame that continues the run, with the coding left to
    // the pool. Anything else (the end, a frame without data, a closed run) is left to the fetch.
    if (!FrameHasData(i) || !m_runOpen || m_lastPicture < 0 || static_cast<uint64_t>(m_lastPicture) + 1 != i)
        return CPictureReadAhead::Step::End;
    const FrameRead run = DecodeRunTo(m_nextFeed, i);
    if (run == FrameRead::Done && m_codec.RefHeldPicture(picture))
        return CPictureReadAhead::Step::Picture;
    CloseRun();
    // Not counted here: the fetch that takes the frame counts it, on its own thread.
    return run == FrameRead::Failed ? CPictureReadAhead::Step::Unreadable : CPictureReadAhead::Step::Failed;
}

int CChannelRecordingReader::TakeAhead()
{
    std::vector<uint8_t> jpeg;
    const CPictureReadAhead::Taken taken = m_readAhead->Take(&jpeg);
    if (taken == CPictureReadAhead::Taken::None)
        return -1;
    if (taken == CPictureReadAhead::Taken::Picture)
    {
        ++m_readAheadPictures;
        m_pictureBuf.Take(std::move(jpeg));
        if (m_pictureBuf.m_valid)
            return 1;
    }
    else if (taken == CPictureReadAhead::Taken::Unreadable)
        CountReadFailure();
    // As a failed fetch of the frame: the run closes (frames decoded behind it are dropped).
    m_readAhead->Stop();
    CloseRun();
    return 0;
}

bool CChannelRecordingReader::DecodeNextFrame(uint32_t i)
{
    m_pictureBuf.Clear();
    if (m_readAhead && m_readAhead->Running() && m_readAhead->NextFrame() == i)
    {
        const int taken = TakeAhead();
        if (taken >= 0)
            return taken == 1;
    }
    StopReadAhead();
    if (!Fetchable(i))
        return false;
    if (!m_runOpen || m_lastPicture < 0 || static_cast<uint64_t>(m_lastPicture) + 1 != i)
        return DecodeFrameFromKey(i);
    m_playedSinceRestart = true;
    if (!ReadDone(DecodeRunTo(m_nextFeed, i)))
    {
        CloseRun();
        return false;
    }
    if (m_readAheadDepth > 0)
        return EncodeStartingReadAhead(i);
    if (EncodePicture())
        return true;
    CloseRun();
    return false;
}

bool CChannelRecordingReader::EncodeStartingReadAhead(uint32_t i)
{
    AVFrame* picture = av_frame_alloc();
    const bool held = picture && m_codec.RefHeldPicture(picture);
    if (held)
        StartReadAhead(i + 1);
    std::vector<uint8_t> jpeg;
    if (held && m_codec.EncodePicture(picture, &jpeg))
        m_pictureBuf.Take(std::move(jpeg));
    av_frame_free(&picture);
    if (m_pictureBuf.m_valid)
        return true;
    // As a picture that cannot be coded without the read-ahead: the run closes.
    StopReadAhead();
    CloseRun();
    return false;
}

bool CChannelRecordingReader::DecodeFrameFromKey(uint32_t i)
{
    StopReadAhead();
    m_pictureBuf.Clear();
    if (!Fetchable(i) || !OpenDecoder())
        return false;
    const uint32_t key = i - std::min(m_keyDistance[i], i);
    if (m_playedSinceRestart)
    {
        m_playedSinceRestart = false;
        if (!m_codec.Restart())
        {
            m_decoderOpen = false;
            CloseRun();
            return false;
        }
    }
    m_codec.Flush();
    m_nextFeed = key;
    m_lastPicture = -1;
    m_runOpen = true;
    if (ReadDone(DecodeRunTo(key, i)) && EncodePicture())
        return true;
    CloseRun();
    return false;
}

bool CChannelRecordingReader::GetAudioForFrame(uint32_t i)
{
    return m_streamKind == CSK_MPEG4 ? ReadAudioSplit(i) : ReadAudioBlock(i);
}

bool CChannelRecordingReader::ReadAudioBlock(uint32_t i)
{
    m_soundBuf.Clear();
    if (i >= m_audioCount || i >= m_audioSize.size())
        return false;
    const uint32_t size = m_audioSize[i];
    const uint16_t file = m_audioFile[i];
    if (size == 0 || size > kMaxSoundBytes || file >= m_addPaths.size())
        return false;
    // The load found the block inside its file: a file gone or cut since is a failed read.
    CMediumFile add;
    const uint64_t offset = m_audioOffset[i];
    std::vector<uint8_t> bytes(size);
    if (!add.Open(m_addPaths[file]) || offset > add.Size() || size > add.Size() - offset ||
        add.ReadAt(offset, bytes.data(), size) != size)
    {
        CountReadFailure();
        return false;
    }
    m_soundBuf.Take(std::move(bytes));
    return true;
}

void CChannelRecordingReader::AppendAudioBytes(uint32_t b, uint32_t at, uint32_t count,
                                               std::vector<uint8_t>* out) const
{
    const size_t start = out->size();
    out->resize(start + count, kALawSilence);
    if (b >= m_audioCount || b >= m_audioSize.size() || at >= m_audioSize[b] || m_audioFile[b] >= m_addPaths.size())
        return;
    CMediumFile add;
    const uint32_t take = std::min(count, m_audioSize[b] - at);
    if (!add.Open(m_addPaths[m_audioFile[b]]) ||
        add.ReadAt(m_audioOffset[b] + at, out->data() + start, take) != take)
        CountReadFailure();
}

bool CChannelRecordingReader::ReadAudioSplit(uint32_t i)
{
    m_soundBuf.Clear();
    const uint32_t rate = std::max<uint16_t>(m_entriesPerSecond, 1);
    const uint32_t q = 30 / rate;
    const uint64_t block = static_cast<uint64_t>(i) * q / 3;
    if (block >= m_audioCount || block >= m_audioSize.size())
        return false;
    const uint32_t b = static_cast<uint32_t>(block);
    const uint32_t s = m_audioSize[b];
    if (s == 0 || s > kMaxSoundBytes)
        return false;
    std::vector<uint8_t> alaw;
    if (rate == 15)
    {
        // Three frames share two blocks.
        const uint32_t t = s / 3;
        switch (i % 3)
        {
        case 0: AppendAudioBytes(b, 0, 2 * t, &alaw); break;
        case 1:
            AppendAudioBytes(b, 2 * t, t, &alaw);
            AppendAudioBytes(b + 1, 0, t, &alaw);
            break;
        default: AppendAudioBytes(b, t, 2 * t, &alaw); break;
        }
    }
    else if (rate == 30)
    {
        // Three frames share one block.
        const uint32_t t = s / 3;
        AppendAudioBytes(b, (i % 3) * t, t, &alaw);
    }
    else
    {
        // One frame takes 10 / rate whole blocks, each read where the index puts it.
        for (uint32_t n = 0; n < 10 / rate; ++n)
            AppendAudioBytes(b + n, 0, s, &alaw);
    }
    if (alaw.empty())
        return false;
    for (uint8_t& v : alaw)
        v = ALawToUnsigned8(v);
    m_soundBuf.Take(std::move(alaw));
    return true;
}

std::string CChannelRecordingReader::GetEventNames(size_t i) const
{
    if (i >= m_eventFlags.size())
        return std::string();
    const uint16_t w = m_eventFlags[i];
    const EventTexts& t = Texts();
    std::string text;
    auto add = [&](const std::string& name) {
        if (!text.empty())
            text += t.separator;
        text += name;
    };
    if (w & 1)
        add(t.impact);
    if (w & 2)
        add(t.startBrake);
    if (w & 4)
        add(t.steering);
    if (w & 0x200)
        add(t.oneTouch);
    else if (w & 8)
        add(t.external);
    return text;
}

bool CChannelRecordingReader::Reset()
{
    StopReadAhead();
    FreeTables();
    m_pictureBuf.Clear();
    m_soundBuf.Clear();
    m_codec.CloseDecoder();
    m_decoderOpen = false;
    m_runOpen = false;
    m_playedSinceRestart = false;
    m_lastPicture = -1;
    m_nextFeed = 0;
    m_eventTimes.clear();
    m_eventFrames.clear();
    m_eventFlags.clear();
    m_basePaths.clear();
    m_audioPaths.clear();
    m_audioCount = 0;
    m_firstPosition[0] = m_firstPosition[1] = 0;
    m_hasGps = false;
    return true;
}
