#include "tools/mediawriter/channel_writer.h"

#include "platform/localtime.h"
#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/sound.h"
#include "tools/mediawriter/video_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <system_error>

namespace fs = std::filesystem;

namespace mw {

namespace {

constexpr size_t kTrailerSize = 92;
constexpr size_t kAudioEntrySize = 35;

struct Fields {
    int year, month, day, hour, minute, second, weekday;
};

Fields LocalFields(int64_t t)
{
    time_t v = static_cast<time_t>(t);
    struct tm tm = {};
    localtime_r(&v, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

Fields UtcFields(int64_t t)
{
    time_t v = static_cast<time_t>(t);
    struct tm tm = {};
    gmtime_r(&v, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_wday};
}

// "YYYY-MM-DD,hh-mm-ss" of the local time t.
std::string NameTime(int64_t t)
{
    const Fields f = LocalFields(t);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d,%02d-%02d-%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return text;
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes, std::string* error)
{
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f)
        ok = std::fclose(f) == 0 && ok;
    if (!ok && error)
        *error = "cannot write " + path.string();
    return ok;
}

uint8_t SizeCodeFor(int width, int height)
{
    if (width == 320 && height == 240)
        return 2;
    if (width == 720 && height == 240)
        return 3;
    if (width == 1280 && height == 960)
        return 5;
    return 1;
}

// The list text of label bits: the first of the five known bits.
std::string LabelText(uint16_t bits)
{
    if (bits & 0x1)
        return "衝撃";
    if (bits & 0x2)
        return "急発進/急ブレーキ";
    if (bits & 0x4)
        return "急ハンドル";
    if (bits & 0x8)
        return "急旋回";
    if (bits & 0x200)
        return "ワンタッチ";
    return std::string();
}

// Per-frame trigger data of one file.
struct FrameTrigger {
    uint8_t state = 1;
    uint8_t trigger = 0;   // M, the low byte of the trigger word
    uint8_t number = 0;
    uint8_t bits = 0;
};

std::vector<FrameTrigger> FrameTriggers(const ChannelFileSpec& file, uint8_t version)
{
    std::vector<FrameTrigger> frames(static_cast<size_t>(std::max(file.frameCount, 0)));
    for (size_t e = 0; e < file.events.size(); ++e)
    {
        const ChannelEvent& ev = file.events[e];
        for (int j = ev.firstFrame; j < ev.firstFrame + ev.frameCount && j < file.frameCount; ++j)
        {
            if (j < 0)
                continue;
            FrameTrigger& t = frames[j];
            t.state = (e % 2 == 0) ? 3 : 4;
            if (version == 1)
            {
                t.trigger = static_cast<uint8_t>(ev.labelBit & 0xFF);
            }
            else if (ev.labelBit == 0x200)
            {
                t.trigger = 0x02;
            }
            else
            {
                t.trigger = 0x01;
                t.bits = static_cast<uint8_t>(ev.labelBit);
                for (int n = 0; n < 8; ++n)
                    if (ev.labelBit == (1u << n))
                        t.number = static_cast<uint8_t>(n + 1);
            }
        }
    }
    return frames;
}

// Label bits and event count that a list reads from one event file.
void FileLabel(const ChannelFileSpec& file, uint8_t version, uint16_t* bits, int* count)
{
    *bits = 0;
    *count = 0;
    if (file.frameCount <= 0)
        return;
    const std::vector<FrameTrigger> frames = FrameTriggers(file, version);
    if (version == 1)
    {
        *bits = frames.back().trigger; // the trigger byte of the last entry
        return;
    }
    for (const ChannelEvent& ev : file.events)
    {
        if (ev.frameCount <= 0 || ev.firstFrame >= file.frameCount)
            continue;
        *bits |= ev.labelBit == 0x200 ? 0x200 : static_cast<uint16_t>(0x100 | ev.labelBit);
        ++*count;
    }
}

struct Encoded {
    std::vector<std::vector<uint8_t>> data;
    std::vector<bool> key;
};

bool EncodeFrames(const ChannelRecordingSpec& rec, int firstFrame, int count, Encoded* out, std::string* error)
{
    EncoderSettings settings;
    settings.codec = rec.video == ChannelVideo::Jpeg ? VideoCodec::Jpeg : VideoCodec::Mpeg4;
    settings.width = rec.width;
    settings.height = rec.height;
    settings.fps = std::max(rec.fps, 1);
    settings.gop = std::max(rec.gop, 1);
    std::vector<EncodedFrame> frames;
    if (!EncodeTestFrames(settings, firstFrame, count, &frames, error))
        return false;
    for (EncodedFrame& f : frames)
    {
        if (rec.video == ChannelVideo::Jpeg)
        {
            // The frame header supplies the start-of-image; the block holds the rest of the file.
            if (f.data.size() < 2 || f.data[0] != 0xFF || f.data[1] != 0xD8)
            {
                if (error)
                    *error = "JPEG packet without start-of-image";
                return false;
            }
            f.data.erase(f.data.begin(), f.data.begin() + 2);
        }
        out->data.push_back(std::move(f.data));
        out->key.push_back(f.key);
    }
    return true;
}

void PutSystemTime(uint8_t* p, size_t off, int64_t localTime)
{
    const Fields f = LocalFields(localTime);
    PutU16(p, off, static_cast<uint16_t>(f.year));
    PutU16(p, off + 2, static_cast<uint16_t>(f.month));
    PutU16(p, off + 4, static_cast<uint16_t>(f.weekday));
    PutU16(p, off + 6, static_cast<uint16_t>(f.day));
    PutU16(p, off + 8, static_cast<uint16_t>(f.hour));
    PutU16(p, off + 10, static_cast<uint16_t>(f.minute));
    PutU16(p, off + 12, static_cast<uint16_t>(f.second));
    PutU16(p, off + 14, 0);
}

void PutDateTime7(uint8_t* p, size_t off, const Fields& f, int counter)
{
    PutU8(p, off, static_cast<uint8_t>(f.year - 2000));
    PutU8(p, off + 1, static_cast<uint8_t>(f.month));
    PutU8(p, off + 2, static_cast<uint8_t>(f.day));
    PutU8(p, off + 3, static_cast<uint8_t>(f.hour));
    PutU8(p, off + 4, static_cast<uint8_t>(f.minute));
    PutU8(p, off + 5, static_cast<uint8_t>(f.second));
    PutU8(p, off + 6, static_cast<uint8_t>(counter));
}

// One file pair (and its sound); frames of the file start at `nameTime`.
// `entry` (channel 1 only) receives the frames and the sound as written; the sound is written
// only with it, since every channel shares the audio folders.
bool WriteFilePair(const fs::path& dir, const fs::path& audioDir, const std::string& title,
                   const ChannelRecordingSpec& rec, const ChannelFileSpec& file, int64_t nameTime, int firstFrame,
                   int fileIndex, ChannelEntryRecord* entry, const Encoded* recordingPictures, std::string* error)
{
    const int fps = std::max(rec.fps, 1);
    const bool mpeg4 = rec.video == ChannelVideo::Mpeg4;
    const size_t entrySize = rec.version == 1 ? 66 : 69;
    const size_t headerSize = mpeg4 ? 66 : 65;
    const size_t pad = mpeg4 ? 1 : 0;
    const uint8_t sizeCode = SizeCodeFor(rec.width, rec.height);

    Encoded pictures;
    if (recordingPictures)
    {
        // This file's slice of the recording's one stream (firstFrame counts from the recording's
        // first frame; other channels are offset by whole thousands).
        const size_t from = static_cast<size_t>(firstFrame % 1000);
        if (from + static_cast<size_t>(file.frameCount) > recordingPictures->data.size())
        {
            if (error)
                *error = "recording stream shorter than its files";
            return false;
        }
        pictures.data.assign(recordingPictures->data.begin() + from,
                             recordingPictures->data.begin() + from + file.frameCount);
        pictures.key.assign(recordingPictures->key.begin() + from,
                            recordingPictures->key.begin() + from + file.frameCount);
    }
    else if (!EncodeFrames(rec, firstFrame, file.frameCount, &pictures, error))
        return false;
    const std::vector<FrameTrigger> triggers = FrameTriggers(file, rec.version);

    std::vector<uint8_t> vdx, vdd;
    for (int j = 0; j < file.frameCount; ++j)
    {
        const int64_t t = nameTime + j / fps;
        const FrameTrigger& trig = triggers[j];
        const std::vector<uint8_t>& picture = pictures.data[j];
        const uint8_t frameType = mpeg4 ? (pictures.key[j] ? 2 : 3) : 1;
        const int16_t ax = static_cast<int16_t>(10 * (j % 7)), ay = static_cast<int16_t>(-20 + j % 5),
                      az = static_cast<int16_t>(1000 - j % 3);
        const uint16_t pulses = static_cast<uint16_t>(100 + j);
        const uint8_t inputs = static_cast<uint8_t>((j % 4) * 2);

        // Frame header.
        std::vector<uint8_t> h(headerSize, 0);
        uint8_t* p = h.data();
        p[0] = 0xFF;
        p[1] = 0xD8;
        p[2] = 0xFF;
        p[3] = 0xFE;
        p[4] = 0x00;
        p[5] = static_cast<uint8_t>(headerSize - 4);
        PutDateTime7(p, 6, UtcFields(t), j % fps);
        PutU16(p, 13 + pad, 0);
        PutU16(p, 15 + pad, pulses);
        PutU8(p, 17 + pad, trig.state);
        PutU8(p, 18 + pad, rec.gps ? 1 : 0);
        PutU8(p, 19 + pad, sizeCode);
        PutU16(p, 20 + pad, 3);
        PutU16(p, 22 + pad, static_cast<uint16_t>(fps));
        PutF64(p, 27 + pad, rec.gps ? rec.latitude : 0.0);
        PutF64(p, 35 + pad, rec.gps ? rec.longitude : 0.0);
        PutU8(p, 45 + pad, static_cast<uint8_t>(40 + j % 10));
        PutU8(p, 48 + pad, inputs);
        PutI16(p, 51 + pad, ax);
        PutI16(p, 53 + pad, ay);
        PutI16(p, 55 + pad, az);
        PutDateTime7(p, 58 + pad, UtcFields(t), 0);

        if (entry)
        {
            ChannelFrameRecord fr;
            fr.time = t;
            fr.frameType = frameType;
            fr.pictureIndex = firstFrame + j;
            fr.fileIndex = fileIndex;
            fr.stored = picture;
            fr.accelX = ax;
            fr.accelY = ay;
            fr.accelZ = az;
            fr.pulses = pulses;
            fr.inputs = inputs;
            fr.gpsSpeed = static_cast<uint8_t>(40 + j % 10);
            fr.state = trig.state;
            entry->frames.push_back(std::move(fr));
        }

        const uint32_t blockSize = static_cast<uint32_t>(headerSize + picture.size());
        vdd.insert(vdd.end(), h.begin(), h.end());
        vdd.insert(vdd.end(), picture.begin(), picture.end());

        // Index entry.
        std::vector<uint8_t> e(entrySize, 0);
        uint8_t* q = e.data();
        PutU32(q, 0, 0xEE0000A1);
        PutU8(q, 4, rec.version);
        PutU32(q, 9, blockSize);
        PutSystemTime(q, 13, t);
        PutU8(q, 29, frameType);
        PutU8(q, 30, trig.state);
        PutI16(q, 31, ax);
        PutI16(q, 33, ay);
        PutI16(q, 35, az);
        PutU8(q, 37, rec.gps ? 1 : 0);
        PutF64(q, 38, rec.gps ? rec.latitude : 0.0);
        PutF64(q, 46, rec.gps ? rec.longitude : 0.0);
        PutU8(q, 60, inputs);
        PutU16(q, 62, trig.trigger);
        PutU16(q, 64, pulses);
        if (entrySize == 69)
        {
            PutU8(q, 66, trig.number);
            PutU8(q, 68, trig.bits);
        }
        vdx.insert(vdx.end(), e.begin(), e.end());
    }
    if (file.trailer)
    {
        std::vector<uint8_t> tr(kTrailerSize, 0);
        uint8_t* p = tr.data();
        PutU32(p, 0, 0xFF0000A0);
        PutI16(p, 14, rec.mountAngle);
        PutI16(p, 16, rec.zeroX);
        PutI16(p, 18, rec.zeroY);
        PutI16(p, 20, rec.zeroZ);
        PutText(p, 26, 30, rec.deviceId);
        PutText(p, 56, 30, rec.cardId);
        vdx.insert(vdx.end(), tr.begin(), tr.end());
    }
    if (!WriteBytes(dir / (title + ".vdd"), vdd, error))
        return false;
    if (file.writeIndex && !WriteBytes(dir / (title + ".vdx"), vdx, error))
        return false;

    if (!rec.audio || !entry)
        return true;
    // Sound: JPEG recordings one block of unsigned 8-bit PCM per frame; MPEG-4 recordings one
    // block of A-law per 0.1 s. Blocks are FF D8, 16 bytes, the data, FF D9.
    std::vector<uint8_t> adx, add;
    std::vector<std::vector<uint8_t>> blocks;
    const int64_t firstSample = static_cast<int64_t>(firstFrame) * 8000 / fps;
    if (mpeg4)
    {
        const int count = (file.frameCount * 10 + fps - 1) / fps;
        for (int b = 0; b < count; ++b)
        {
            std::vector<uint8_t> pcm = MakeSinePcm(440.0, 8000, 1, 16, firstSample + b * 800, 800);
            std::vector<uint8_t> alaw(800);
            for (size_t s = 0; s < alaw.size(); ++s)
            {
                const int16_t v = static_cast<int16_t>(pcm[2 * s] | (pcm[2 * s + 1] << 8));
                alaw[s] = LinearToALaw(v);
                entry->soundSource.push_back(v);
            }
            blocks.push_back(std::move(alaw));
        }
    }
    else
    {
        const int per = 8000 / fps;
        for (int j = 0; j < file.frameCount; ++j)
            blocks.push_back(MakeSinePcm(440.0, 8000, 1, 8, firstSample + static_cast<int64_t>(j) * per, per));
    }
    for (size_t b = 0; b < blocks.size(); ++b)
    {
        const uint32_t offset = static_cast<uint32_t>(add.size());
        add.push_back(0xFF);
        add.push_back(0xD8);
        add.insert(add.end(), 16, 0);
        add.insert(add.end(), blocks[b].begin(), blocks[b].end());
        add.push_back(0xFF);
        add.push_back(0xD9);
        std::vector<uint8_t> e(kAudioEntrySize, 0);
        PutU32(e.data(), 0, 0xDD0000A2);
        PutU8(e.data(), 4, 2);
        PutU32(e.data(), 5, offset);
        PutU32(e.data(), 9, static_cast<uint32_t>(blocks[b].size()));
        PutSystemTime(e.data(), 13, nameTime + (mpeg4 ? static_cast<int64_t>(b) / 10 : static_cast<int64_t>(b) / fps));
        adx.insert(adx.end(), e.begin(), e.end());
        entry->soundBlocks.push_back(blocks[b]);
    }
    return WriteBytes(audioDir / (title + ".adx"), adx, error) && WriteBytes(audioDir / (title + ".add"), add, error);
}

std::string Sentence(const std::string& body)
{
    return "$" + body + "*" + NmeaChecksum(body) + "\r\n";
}

std::string NmeaDegrees(double degrees, bool longitude)
{
    const double a = std::fabs(degrees);
    const int d = static_cast<int>(a);
    const double minutes = (a - d) * 60.0;
    char text[32];
    std::snprintf(text, sizeof text, longitude ? "%03d%07.4f" : "%02d%07.4f", d, minutes);
    return text;
}

std::string LogText(const ChannelLogSpec& log, int64_t start)
{
    std::string out;
    char body[256];
    std::snprintf(body, sizeof body, "QZDRL3,1,%s,%s,%d,%d,%d,%d,0,0,0", log.text1.c_str(), log.text2.c_str(),
                  log.mountAngle, log.zeroX, log.zeroY, log.zeroZ);
    out += Sentence(body);
    for (int i = 0; i < log.samples; ++i)
    {
        const int64_t t = start + i;
        const Fields l = LocalFields(t);
        const Fields u = UtcFields(t);
        std::snprintf(body, sizeof body, "QZDRL,1,%d,%d,%d,%d,%02d%02d%02d,%02d%02d%02d,%d,%d,0", log.mode,
                      10 * (i % 5), -30 + i % 3, 1000 + i % 4, l.hour, l.minute, l.second, l.day, l.month,
                      l.year % 100, (i % 4) * 2, 200 + i);
        out += Sentence(body);
        const double lat = 35.675 + i * 0.0001;
        const double lon = 139.75 + i * 0.0001;
        const std::string latText = NmeaDegrees(lat, false), lonText = NmeaDegrees(lon, true);
        const char* ns = log.south ? "S" : "N";
        const char* ew = log.west ? "W" : "E";
        std::snprintf(body, sizeof body, "GPGGA,%02d%02d%02d.00,%s,%s,%s,%s,1,08,0.9,545.4,M,46.9,M,,", u.hour,
                      u.minute, u.second, latText.c_str(), ns, lonText.c_str(), ew);
        out += Sentence(body);
        std::snprintf(body, sizeof body, "GPRMC,%02d%02d%02d.00,A,%s,%s,%s,%s,%.1f,%.1f,%02d%02d%02d,,,A", u.hour,
                      u.minute, u.second, latText.c_str(), ns, lonText.c_str(), ew, 20.0 + i, 90.0, u.day, u.month,
                      u.year % 100);
        out += Sentence(body);
        out += Sentence("GPGSV,2,1,08,01,40,083,46,02,17,308,41,12,07,344,39,14,22,228,45");
        out += Sentence("GPGSV,2,2,08,18,10,120,30,22,45,050,44,25,60,270,48,31,05,010,20");
    }
    return out;
}

} // namespace

std::string NmeaChecksum(const std::string& body)
{
    uint8_t x = 0;
    for (char c : body)
        x ^= static_cast<uint8_t>(c);
    char text[3];
    std::snprintf(text, sizeof text, "%02X", x);
    return text;
}

uint8_t LinearToALaw(int16_t sample)
{
    int pcm = sample >> 3; // 13-bit magnitude range
    uint8_t mask = 0xD5;
    if (pcm < 0)
    {
        mask = 0x55;
        pcm = -pcm - 1;
    }
    static const int kSegmentEnd[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
    int seg = 0;
    while (seg < 8 && pcm > kSegmentEnd[seg])
        ++seg;
    if (seg >= 8)
        return static_cast<uint8_t>(0x7F ^ mask);
    uint8_t aval = static_cast<uint8_t>(seg << 4);
    aval |= seg < 2 ? static_cast<uint8_t>((pcm >> 1) & 0x0F) : static_cast<uint8_t>((pcm >> seg) & 0x0F);
    return static_cast<uint8_t>(aval ^ mask);
}

bool WriteChannelCard(const fs::path& root, const ChannelCardSpec& plan, ChannelCardRecord* record, std::string* error)
{
    ChannelCardRecord rec;
    std::error_code ec;
    const int channels = std::clamp(plan.channels, 1, 8);
    for (int c = 1; c <= channels; ++c)
    {
        const std::string ch = c == 1 ? plan.channelFolder : "CH" + std::to_string(c);
        fs::create_directories(root / ch / "normal", ec);
        fs::create_directories(root / ch / "event", ec);
    }
    if (plan.logFolder)
        fs::create_directories(root / "log", ec);
    if (plan.audioFolders)
    {
        fs::create_directories(root / "audio" / "normal", ec);
        fs::create_directories(root / "audio" / "event", ec);
    }
    if (!plan.setIni.empty())
    {
        std::string text;
        for (char ch : plan.setIni)
        {
            if (ch == '\n')
                text += '\r';
            text += ch;
        }
        if (!WriteBytes(root / "config" / "set.ini", std::vector<uint8_t>(text.begin(), text.end()), error))
            return false;
    }

    int fileNumber = 0;
    int64_t lastNormalEnd = 0, lastEventEnd = 0;
    bool anyNormal = false, anyEvent = false;
    std::vector<std::pair<int64_t, std::string>> normalNames, eventNames; // name time, base path
    for (const ChannelRecordingSpec& r : plan.recordings)
    {
        const int fps = std::max(r.fps, 1);
        int64_t nameTime = 0;
        if (!LocalTimeToUnix(r.year, r.month, r.day, r.hour, r.minute, r.second, &nameTime))
        {
            if (error)
                *error = "recording time before 1970";
            return false;
        }
        bool indexed = std::all_of(r.files.begin(), r.files.end(), [](const ChannelFileSpec& f) { return f.writeIndex; });
        bool unindexed = std::none_of(r.files.begin(), r.files.end(), [](const ChannelFileSpec& f) { return f.writeIndex; });
        if (r.files.empty() || (!indexed && !unindexed))
        {
            if (error)
                *error = "a recording's files must all have an index or none";
            return false;
        }
        int64_t& lastEnd = r.event ? lastEventEnd : lastNormalEnd;
        bool& any = r.event ? anyEvent : anyNormal;
        if (indexed && any && (r.event ? nameTime == lastEnd : nameTime - lastEnd <= 1))
        {
            if (error)
                *error = "a recording starts where the previous one ends and would join it";
            return false;
        }
        const char* list = r.event ? "event" : "normal";
        ChannelEntryRecord entry;
        entry.startTime = nameTime;
        entry.streamKind = r.video == ChannelVideo::Jpeg ? 1 : 3;
        entry.sizeCode = SizeCodeFor(r.width, r.height);
        entry.deviceId = r.deviceId;
        entry.cardId = r.cardId;
        int firstFrame = 0;
        std::vector<Encoded> streams; // per channel, when one stream runs through the files
        if (r.gopAcrossFiles && r.video == ChannelVideo::Mpeg4)
        {
            int total = 0;
            for (const ChannelFileSpec& f : r.files)
                total += std::max(f.frameCount, 0);
            if (total > 1000)
            {
                if (error)
                    *error = "a stream across files holds at most 1000 frames";
                return false;
            }
            streams.resize(static_cast<size_t>(channels));
            for (int c = 1; c <= channels; ++c)
                if (!EncodeFrames(r, (c - 1) * 1000, total, &streams[c - 1], error))
                    return false;
        }
        for (size_t k = 0; k < r.files.size(); ++k)
        {
            const ChannelFileSpec& f = r.files[k];
            if (f.frameCount <= 0)
            {
                if (error)
                    *error = "a file needs at least one frame";
                return false;
            }
            char prefix[16];
            std::snprintf(prefix, sizeof prefix, "R%09d", ++fileNumber);
            const std::string title = std::string(prefix) + "," + NameTime(nameTime);
            for (int c = 1; c <= channels; ++c)
            {
                const std::string ch = c == 1 ? plan.channelFolder : "CH" + std::to_string(c);
                if (!WriteFilePair(root / ch / list, root / "audio" / list, title, r, f, nameTime,
                                   firstFrame + (c - 1) * 1000, static_cast<int>(k), c == 1 ? &entry : nullptr,
                                   streams.empty() ? nullptr : &streams[c - 1], error))
                    return false;
            }
            const std::string base = (root / plan.channelFolder / list / title).string();
            const int64_t end = nameTime + (f.frameCount - 1) / fps;
            if (f.writeIndex)
            {
                (r.event ? rec.eventFiles : rec.normalFiles).push_back(base + ".vdx");
                (r.event ? eventNames : normalNames).emplace_back(nameTime, base);
                entry.basePaths.push_back(base);
                entry.frameCount += static_cast<uint32_t>(f.frameCount);
                entry.endTime = end;
                if (r.event)
                {
                    uint16_t bits = 0;
                    int count = 0;
                    FileLabel(f, r.version, &bits, &count);
                    const std::string more = ", など";
                    if (k == 0)
                    {
                        entry.labelBits = bits;
                        entry.label = LabelText(bits);
                        if (entry.label.empty())
                            entry.label = count > 1 ? "イベント" + more : std::string();
                        else if (count > 1)
                            entry.label += more;
                    }
                    else
                    {
                        entry.labelBits |= bits;
                        if (entry.label.empty())
                        {
                            entry.label = LabelText(bits);
                            if (entry.label.empty())
                                entry.label = "イベント";
                            if (count > 1)
                                entry.label += more;
                        }
                        else if (count > 0 && (entry.label.size() < more.size() ||
                                               entry.label.compare(entry.label.size() - more.size(), more.size(), more) != 0))
                        {
                            entry.label += more;
                        }
                    }
                }
            }
            firstFrame += f.frameCount;
            nameTime = r.event ? end : end + 1;
        }
        if (indexed)
        {
            entry.duration = entry.endTime - entry.startTime;
            lastEnd = entry.endTime;
            any = true;
            (r.event ? rec.event : rec.normal).push_back(std::move(entry));
        }
    }

    // Logs: listed by name time; each sample is covered by the last file of its list named at or
    // before it.
    int logNumber = 0;
    std::vector<std::pair<int64_t, ChannelLogRecord>> logs;
    const std::vector<std::pair<int64_t, std::string>> none;
    for (const ChannelLogSpec& log : plan.logs)
    {
        int64_t start = 0;
        if (!LocalTimeToUnix(log.year, log.month, log.day, log.hour, log.minute, log.second, &start))
        {
            if (error)
                *error = "log time before 1970";
            return false;
        }
        char prefix[16];
        std::snprintf(prefix, sizeof prefix, "L%09d", ++logNumber);
        const fs::path path = root / "log" / (std::string(prefix) + "," + NameTime(start) + ".log");
        const std::string text = LogText(log, start);
        if (!WriteBytes(path, std::vector<uint8_t>(text.begin(), text.end()), error))
            return false;
        ChannelLogRecord lr;
        lr.path = path.string();
        lr.samples = static_cast<uint32_t>(std::max(log.samples, 0));
        lr.firstTime = log.samples > 0 ? start : 0;
        lr.lastTime = log.samples > 0 ? start + log.samples - 1 : 0;
        lr.duration = lr.lastTime - lr.firstTime + 1;
        lr.text1 = log.text1;
        lr.text2 = log.text2;
        const auto* files = log.mode == 2   ? &eventNames
                            : log.mode == 1 ? (!normalNames.empty() ? &normalNames : &eventNames)
                                            : (!normalNames.empty() ? &none : &eventNames);
        for (int i = 0; i < log.samples; ++i)
        {
            const int64_t t = start + i;
            const std::string* covering = nullptr;
            for (const auto& [nameTime, base] : *files)
                if (nameTime <= t)
                    covering = &base;
                else
                    break;
            if (covering && std::find(lr.recordings.begin(), lr.recordings.end(), *covering) == lr.recordings.end())
                lr.recordings.push_back(*covering);
        }
        logs.emplace_back(start, std::move(lr));
    }
    std::stable_sort(logs.begin(), logs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [nameTime, lr] : logs)
        rec.logs.push_back(std::move(lr));
    if (record)
        *record = std::move(rec);
    return true;
}

} // namespace mw
