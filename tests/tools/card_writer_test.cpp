// Whole-card writer: cards are written to temporary images and read back byte by byte with the
// little-endian helpers (never with the viewer's record classes), then compared with the manifest.

#include "tools/mediawriter/card_writer.h"
#include "tools/mediawriter/le_bytes.h"
#include "tools/mediawriter/temp_dir.h"
#include "tools/mediawriter/video_encoder.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mw {
namespace {

class Image {
public:
    explicit Image(const std::string& path) : m_fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Image()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Sector Read(uint64_t sector) const
    {
        Sector s{};
        EXPECT_EQ(::pread(m_fd, s.data(), s.size(), static_cast<off_t>(sector * 512)), 512) << "sector " << sector;
        return s;
    }

private:
    int m_fd;
};

uint32_t U32(const Sector& s, size_t off) { return GetU32(s.data(), off); }

RecordingSpec Rec(int hour, int minute, uint32_t segments, uint32_t frames, uint8_t cameras, uint8_t type = 1)
{
    RecordingSpec r;
    r.start = DateTime{2024, 5, 6, hour, minute, 0, 0};
    r.segments = segments;
    r.framesPerSegment = frames;
    r.cameras = cameras;
    r.recordType = type;
    return r;
}

CardDescription SmallCard()
{
    CardDescription d;
    d.cardBytes = 16ull << 20;
    d.header.channel = 3;
    d.header.areaTableCount = 2;
    d.header.settings.sdCardId = "CARD-ID-0001";
    d.header.settings.deviceId = "DEV0001";
    d.stubPictureBytes = 700;
    return d;
}

// Every block, link and mark the manifest lists as still on the card is checked against the bytes.
void CheckRecordingArea(const Image& img, const AreaManifest& a, uint8_t channel)
{
    std::map<uint32_t, const CardFrame*> byBlock;
    for (const CardFrame& f : a.frames)
        if (f.written)
            byBlock[f.blockNumber] = &f;
    for (const CardFrame& f : a.frames) {
        if (!f.intact)
            continue;
        SCOPED_TRACE("frame header at " + std::to_string(f.frameHeaderSector));
        const Sector h = img.Read(f.frameHeaderSector);
        const Sector c = img.Read(f.closingHeaderSector);
        EXPECT_EQ(U32(h, 0), kTagFrameHeader);
        EXPECT_EQ(U32(c, 0), kTagClosingHeader);
        EXPECT_EQ(U32(h, 4), f.sequence);
        EXPECT_EQ(U32(h, 508) == f.sequence, !f.torn);
        EXPECT_EQ(U32(c, 508), f.sequence);
        EXPECT_EQ(h[17], channel);
        EXPECT_EQ(c[17], channel);
        EXPECT_EQ(h[24], f.camera);
        EXPECT_EQ(U32(h, 428), f.closingHeaderSector - f.frameHeaderSector + 1);
        EXPECT_EQ(U32(h, 432), f.frameHeaderSector);
        EXPECT_EQ(U32(c, 436), f.closingHeaderSector);
        EXPECT_EQ(U32(h, 444), f.soundBytes);
        EXPECT_EQ(U32(c, 468), f.blockNumber);
        EXPECT_EQ(U32(h, 472), f.lap);
        EXPECT_EQ(U32(c, 472), f.lap);
        const CardSegment& seg = a.segments[f.segment];
        EXPECT_EQ(U32(h, 476), seg.segmentSequence);
        EXPECT_EQ(U32(h, 440), seg.startMarkSector + f.camera);
        // Link 1: the block written before; links 2 to 5: 2, 4, 8, 16 blocks back in this lap.
        auto prev = byBlock.find(f.blockNumber - 1);
        EXPECT_EQ(U32(h, 448), prev == byBlock.end() ? 0u : prev->second->frameHeaderSector);
        for (int li = 1; li < 5; ++li) {
            const uint32_t link = U32(h, 448 + 4 * li);
            auto target = byBlock.find(f.blockNumber - (1u << li));
            if (link != 0) {
                ASSERT_NE(target, byBlock.end());
                EXPECT_EQ(link, target->second->frameHeaderSector);
                EXPECT_EQ(target->second->lap, f.lap);
            } else {
                EXPECT_TRUE(target == byBlock.end() || target->second->lap != f.lap);
            }
        }
    }
    for (const CardSegment& s : a.segments) {
        SCOPED_TRACE("segment " + std::to_string(s.segmentSequence));
        const uint8_t c = s.groupCount;
        // Every mark describes its own camera as that camera's headers do.
        auto expectCamera = [&](const Sector& m, uint8_t k) {
            const CardFrame* f = nullptr;
            for (const CardFrame* x : a.FramesOf(static_cast<uint32_t>(&s - a.segments.data())))
                if (!f && x->camera == k)
                    f = x;
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(m[13], f->position.resolution);
            EXPECT_EQ(m[16], f->position.rateUnit);
            EXPECT_EQ(GetU16(m.data(), 17), f->position.frameRate);
            EXPECT_EQ(m[164 + 15], k);
            EXPECT_EQ(m[164 + 16], f->position.resolution);
        };
        if (s.startMarksIntact)
            for (uint8_t k = 0; k <= c; ++k) {
                const Sector m = img.Read(s.startMarkSector + k);
                expectCamera(m, k);
                EXPECT_EQ(U32(m, 0), s.startTag);
                EXPECT_EQ(U32(m, 4), s.segmentSequence);
                EXPECT_EQ(U32(m, 508), s.segmentSequence);
                EXPECT_EQ(m[130], c);
                EXPECT_EQ(m[131], k);
                EXPECT_EQ(m[160], channel);
                EXPECT_EQ(U32(m, 480), s.startMarkSector);
                EXPECT_EQ(U32(m, 504), s.lap);
            }
        if (s.endTag != 0 && s.survival != Survival::Overwritten)
            for (uint8_t k = 0; k <= c; ++k) {
                const Sector m = img.Read(s.endMarkSector - k);
                expectCamera(m, k);
                EXPECT_EQ(U32(m, 0), s.endTag);
                EXPECT_EQ(U32(m, 8), s.endSequence[k]);
                EXPECT_EQ(m[131], k);
                EXPECT_EQ(U32(m, 480), s.startMarkSector);
                EXPECT_EQ(U32(m, 484), s.endMarkSector);
                EXPECT_EQ(U32(m, 504), s.lap);
            }
    }
}

uint16_t Sum16(const Sector& s, bool skipChecksum)
{
    uint32_t sum = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (!skipChecksum || (i != 18 && i != 19))
            sum += s[i];
    return static_cast<uint16_t>(sum);
}

TEST(CardWriter, SmallCardHoldsManagementSectorsAndConsistentAreas)
{
    TempDir dir("cardw");
    ASSERT_TRUE(dir.IsValid());
    CardDescription d = SmallCard();
    d.normalRecordings.push_back(Rec(9, 0, 2, 20, 2));
    d.normalRecordings.push_back(Rec(9, 10, 1, 20, 1, 4));
    RecordingSpec ev = Rec(10, 0, 2, 10, 2, 3);
    ev.triggers.push_back(TriggerSpec{12, 1, 0x01, 0, 0x1, 0});
    d.eventRecordings.push_back(ev);
    LogSessionSpec log;
    log.start = DateTime{2024, 5, 6, 9, 0, 0, 0};
    log.records = 40;
    d.logSessions.push_back(log);
    d.header.extraGroupCount = 1;

    const std::string path = dir.Path("small.img").string();
    CardManifest m;
    std::string error;
    ASSERT_TRUE(WriteCard(path, d, &m, &error)) << error;

    Image img(path);
    const Sector mbr = img.Read(0);
    EXPECT_EQ(mbr[510], 0x55);
    EXPECT_EQ(mbr[511], 0xAA);
    EXPECT_EQ(GetU32(mbr.data(), 446 + 16 + 8), m.partitionFirst);
    EXPECT_EQ(GetU32(mbr.data(), 446 + 16 + 12), m.partitionLast - m.partitionFirst + 1);
    EXPECT_EQ(img.Read(m.fatFirst)[510], 0x55);

    // Every group: header, copy, tables and mirrors sum to the header's stored checksum.
    ASSERT_EQ(m.groups.size(), 2u);
    for (const CardGroupPlacement& g : m.groups) {
        const Sector h = img.Read(g.header);
        EXPECT_EQ(0, std::memcmp(h.data() + 1, "QZ_FORMAT_1.01__", 16));
        uint32_t sum = Sum16(h, true) + Sum16(img.Read(g.copy), true);
        for (size_t i = 0; i < g.tables.size(); ++i)
            sum += Sum16(img.Read(g.tables[i]), false) + Sum16(img.Read(g.mirrors[i]), false);
        EXPECT_EQ(static_cast<uint16_t>(sum), GetU16(h.data(), 18));
    }
    const CardGroupPlacement& g = m.groups.at(0);
    const Sector hdr = img.Read(g.header);
    EXPECT_EQ(g.header, m.partitionFirst);
    EXPECT_EQ(g.copy, m.partitionLast);
    EXPECT_EQ(m.groups[1].header, m.partitionFirst + 3);
    EXPECT_EQ(hdr[0], 3);
    EXPECT_EQ(hdr[20], 2);
    EXPECT_EQ(hdr[23], 1);
    EXPECT_EQ(GetU16(hdr.data(), 18), m.checksum);
    EXPECT_EQ(U32(hdr, 446), m.normal.first);
    EXPECT_EQ(U32(hdr, 450), m.normal.last);
    EXPECT_EQ(U32(hdr, 454), m.event.first);
    EXPECT_EQ(U32(hdr, 458), m.event.last);
    EXPECT_EQ(U32(hdr, 462), m.log.first);
    EXPECT_EQ(U32(hdr, 466), m.log.last);
    EXPECT_LT(m.normal.last, m.event.first);
    EXPECT_LT(m.event.last, m.log.first);
    EXPECT_LT(m.groups[1].tables.back(), m.normal.first);
    EXPECT_LT(m.log.last, m.groups[1].mirrors.back());

    CheckRecordingArea(img, m.normal, 3);
    CheckRecordingArea(img, m.event, 3);

    // Two cameras: start marks at S and S+1, first block at S+2, end marks at E-1 (camera 1) and E.
    const CardSegment& s0 = m.normal.segments.at(0);
    EXPECT_EQ(s0.startMarkSector, m.normal.first);
    EXPECT_EQ(s0.startTag, kTagRecStart);
    EXPECT_EQ(m.normal.segments.at(1).startTag, kTagSegStart);
    EXPECT_EQ(s0.endTag, kTagSegEnd);
    EXPECT_EQ(m.normal.segments.at(1).endTag, kTagRecEnd);
    EXPECT_EQ(m.normal.frames.at(s0.firstFrame).frameHeaderSector, s0.startMarkSector + 2);
    const CardFrame& lastOfS0 = m.normal.frames.at(s0.firstFrame + s0.frameCount - 1);
    EXPECT_EQ(lastOfS0.closingHeaderSector + 2, s0.endMarkSector);
    EXPECT_EQ(m.normal.segments.at(1).startMarkSector, s0.endMarkSector + 1);

    // Sound: 8 kHz / 15 fps = 533 or 534 bytes right before the closing header, the same in both
    // cameras' blocks of a frame.
    const CardFrame& f0 = m.normal.frames.at(0);
    const CardFrame& f0cam1 = m.normal.frames.at(1);
    ASSERT_GT(f0.soundBytes, 500u);
    ASSERT_EQ(f0cam1.camera, 1);
    EXPECT_EQ(f0cam1.soundBytes, f0.soundBytes);
    EXPECT_EQ(img.Read(f0.closingHeaderSector - 2), img.Read(f0cam1.closingHeaderSector - 2));
    EXPECT_EQ(f0.blockLength, 2 + (f0.pictureBytes + 511) / 512 + (f0.soundBytes + 511) / 512);

    // The ring search finds one run from the area's first sector to the last end mark.
    ASSERT_EQ(m.normal.runs.size(), 1u);
    EXPECT_TRUE(m.normal.listed);
    EXPECT_FALSE(m.normal.wrapped);
    EXPECT_EQ(m.normal.runs[0].first, m.normal.first);
    EXPECT_EQ(m.normal.runs[0].end, m.normal.segments.back().endMarkSector + 1);
    EXPECT_EQ(m.normal.runs[0].lap, 1u);
    EXPECT_EQ(m.normal.writeHead, m.normal.segments.back().endMarkSector);

    // Log: [record | sample] per sector, then a link record.
    const CardLogRecord& r0 = m.log.records.at(0);
    const Sector l0 = img.Read(r0.sector);
    EXPECT_EQ(r0.sector, m.log.first);
    EXPECT_EQ(U32(l0, 0), kTagLogRecord);
    EXPECT_EQ(U32(l0, 252), kTagLogEnd);
    EXPECT_EQ(U32(l0, 206), r0.sector);
    EXPECT_EQ(U32(l0, 256), kTagLogSample);
    EXPECT_EQ(U32(l0, 256 + 202), r0.recordNumber);
    const Sector l1 = img.Read(m.log.records.at(1).sector);
    EXPECT_EQ(U32(l1, 0), kTagLogRecord2);
    EXPECT_EQ(U32(l1, 206), r0.sector);
    EXPECT_EQ(U32(l1, 178), r0.sector);
    EXPECT_EQ(U32(l1, 202), r0.recordNumber + 1);
    const Sector link = img.Read(m.log.sessions.at(0).linkSector);
    EXPECT_EQ(U32(link, 0), kTagLogLink);
    EXPECT_EQ(U32(link, 8), m.log.records.back().recordNumber);
    ASSERT_EQ(m.log.runs.size(), 1u);
    EXPECT_EQ(m.log.runs[0].first, m.log.first);
    EXPECT_EQ(m.log.runs[0].end, m.log.sessions[0].linkSector + 1);
}

// What the players read of a segment: its first block after the start marks is camera 0's, its
// last block before the end marks camera 1's, and both carry the frame's sound; each mark names
// its camera's picture size, rate, lens and index beside the recording's audio and pulse setting.
TEST(CardWriter, MarksDescribeTheirCameraAndSegmentsEndWithSound)
{
    TempDir dir("cardw");
    CardDescription d = SmallCard();
    RecordingSpec two = Rec(9, 0, 2, 6, 2);
    two.frameRate = 30;
    two.resolution = 7;          // 1280 x 720
    two.camera1Resolution = 2;   // 320 x 240
    two.cameraKind[0] = 3;       // camera 0 looks through a fisheye lens
    two.sound.sampleRate = 16000;
    two.sound.channels = 2;
    two.sound.bits = 16;
    two.markPulse = std::array<uint8_t, 2>{2, 0};
    two.headerPulse = {3, 1};
    d.normalRecordings.push_back(two);
    RecordingSpec perMinute = Rec(9, 10, 1, 4, 1, 4);
    perMinute.rateUnit = 2;
    perMinute.frameRate = 120;
    perMinute.resolution = 13;
    d.normalRecordings.push_back(perMinute);
    RecordingSpec quiet = Rec(9, 20, 1, 4, 2);
    quiet.sound.everyCamera = false;
    d.normalRecordings.push_back(quiet);

    const std::string path = dir.Path("marks.img").string();
    CardManifest m;
    std::string error;
    ASSERT_TRUE(WriteCard(path, d, &m, &error)) << error;
    Image img(path);
    const AreaManifest& a = m.normal;
    CheckRecordingArea(img, a, 3);

    for (uint32_t si : {0u, 1u}) {
        SCOPED_TRACE("segment " + std::to_string(si));
        const CardSegment& s = a.segments.at(si);
        // Start marks: camera 0 at S, camera 1 at S + 1; end marks: camera 1 at E - 1, camera 0 at E.
        for (uint8_t k = 0; k < 2; ++k) {
            SCOPED_TRACE("camera " + std::to_string(k));
            for (const Sector& mark : {img.Read(s.startMarkSector + k), img.Read(s.endMarkSector - k)}) {
                const bool end = U32(mark, 0) == s.endTag;
                EXPECT_EQ(mark[13], k == 0 ? 7 : 2);
                EXPECT_EQ(mark[16], 1);
                EXPECT_EQ(GetU16(mark.data(), 17), 30);
                EXPECT_EQ(GetU16(mark.data(), 22), 160);
                EXPECT_EQ(mark[24], 2);
                EXPECT_EQ(mark[25], 16);
                EXPECT_EQ(mark[26], 2); // storage mode of the settings block
                EXPECT_EQ(mark[76], k == 0 ? 0x02 : 0x00);
                EXPECT_EQ(mark[82], 2);
                EXPECT_EQ(mark[83], 0);
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(mark.data() + 96), 12), "CARD-ID-0001");
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(mark.data() + 120), 7), "DEV0001");
                EXPECT_EQ(mark[130], 1);
                EXPECT_EQ(mark[131], k);
                EXPECT_EQ(mark[132], end ? 1 : 0);
                EXPECT_EQ(U32(mark, 8), end ? 6u : 0u);
                EXPECT_EQ(mark[160], 3);
            }
        }
        const std::vector<const CardFrame*> frames = a.FramesOf(si);
        const CardFrame& first = *frames.front();
        const CardFrame& last = *frames.back();
        EXPECT_EQ(first.camera, 0);
        EXPECT_EQ(first.frameHeaderSector, s.startMarkSector + 2);
        EXPECT_EQ(last.camera, 1);
        EXPECT_EQ(last.closingHeaderSector, s.endMarkSector - 2);
        EXPECT_EQ(last.soundBytes, frames[frames.size() - 2]->soundBytes); // camera 0 of the same frame
        for (const CardFrame* f : {&first, &last}) {
            const Sector h = img.Read(f->frameHeaderSector);
            const Sector c = img.Read(f->closingHeaderSector);
            // A 30th of a second: 533 or 534 samples of 2 x 16 bits.
            EXPECT_EQ(U32(c, 444), f->soundBytes);
            EXPECT_TRUE(f->soundBytes == 533 * 4 || f->soundBytes == 534 * 4) << f->soundBytes;
            EXPECT_EQ(h[25], f->camera == 0 ? 7 : 2);
            EXPECT_EQ(GetU16(c.data(), 414), f->camera == 0 ? 3 : 0);
            EXPECT_EQ(c[230], 3);
            EXPECT_EQ(c[231], 1);
        }
    }

    // One camera at 120 frames per minute: the marks give that rate and unit, and no sound.
    const CardSegment& pm = a.segments.at(2);
    const Sector pmEnd = img.Read(pm.endMarkSector);
    EXPECT_EQ(pmEnd[13], 13);
    EXPECT_EQ(pmEnd[16], 2);
    EXPECT_EQ(GetU16(pmEnd.data(), 17), 120);
    EXPECT_EQ(pmEnd[76], 0);
    EXPECT_EQ(pmEnd[82], 4); // the card's car-pulse type and flag
    EXPECT_EQ(pmEnd[83], 1);
    EXPECT_EQ(pmEnd[130], 0);
    EXPECT_EQ(a.FramesOf(2).back()->soundBytes, 0u);

    // Sound kept to camera 0: the segment's last block (camera 1's) is silent.
    const std::vector<const CardFrame*> quietFrames = a.FramesOf(3);
    EXPECT_GT(quietFrames.front()->soundBytes, 0u);
    EXPECT_EQ(quietFrames.back()->camera, 1);
    EXPECT_EQ(U32(img.Read(quietFrames.back()->closingHeaderSector), 444), 0u);
}

TEST(CardWriter, ExpectedListsFollowTheGroupingAndCheckRules)
{
    TempDir dir("cardw");
    CardDescription d = SmallCard();
    d.normalRecordings.push_back(Rec(9, 0, 2, 30, 2));
    d.normalRecordings.push_back(Rec(9, 10, 2, 30, 2));
    RecordingSpec lapse = Rec(9, 30, 1, 30, 1, 4);
    lapse.rateUnit = 2; // 30 frames per minute
    lapse.frameRate = 30;
    d.normalRecordings.push_back(lapse);

    auto event = [](int minute, uint8_t type, std::vector<TriggerSpec> triggers) {
        RecordingSpec r = Rec(11, minute, 2, 15, 1, type);
        r.triggers = std::move(triggers);
        return r;
    };
    d.eventRecordings.push_back(event(0, 3, {TriggerSpec{3, 1, 0x01, 0, 0x1, 0}}));                        // impact
    d.eventRecordings.push_back(event(2, 3, {TriggerSpec{3, 1, 0x01, 0, 0x1, 0}, TriggerSpec{20, 1, 0x08, 0, 0x4, 0}}));
    d.eventRecordings.push_back(event(4, 3, {TriggerSpec{3, 1, 0x04, 0, 0x0, 0}}));                        // one-touch
    d.eventRecordings.push_back(event(6, 5, {}));                                                         // dropped
    d.eventRecordings.push_back(event(8, 2, {}));                                                         // no label
    d.eventRecordings.push_back(event(9, 5, {}));                                                         // newest: kept

    const std::string path = dir.Path("lists.img").string();
    CardManifest m;
    std::string error;
    ASSERT_TRUE(WriteCard(path, d, &m, &error)) << error;

    ASSERT_EQ(m.normal.expected.size(), 3u);
    const ExpectedRecEntry& n0 = m.normal.expected[0];
    EXPECT_EQ(n0.recordings, std::vector<uint32_t>{0});
    EXPECT_EQ(n0.segments, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(n0.frameCount, 60u);
    EXPECT_EQ(n0.recordedCameras, 3);
    EXPECT_EQ(n0.groupCount, 1);
    EXPECT_EQ(n0.lengthSeconds, 3); // frames 0..59 at 15 fps span 09:00:00 to 09:00:03
    EXPECT_EQ(n0.startTime.hour, 9);
    EXPECT_EQ(n0.startTime.minute, 0);
    EXPECT_EQ(m.normal.expected[1].startTime.minute, 10);
    EXPECT_EQ(m.normal.expected[2].lengthSeconds, 58); // one frame per 2 s: span 58 s, count 60 s
    EXPECT_EQ(m.normal.expected[2].recordedCameras, 1);

    // The two type-5 recordings: the older is dropped, the newest stays.
    ASSERT_EQ(m.event.expected.size(), 5u);
    const char* texts[] = {"衝撃", "衝撃, など", "ワンタッチ", "イベント", "イベント"};
    const uint32_t recs[] = {0, 1, 2, 4, 5};
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(m.event.expected[i].kindText, texts[i]);
        EXPECT_EQ(m.event.expected[i].recordings, std::vector<uint32_t>{recs[i]});
        EXPECT_EQ(m.event.expected[i].lengthSeconds, 0);
        EXPECT_EQ(m.event.expected[i].frameCount, 30u);
    }
    EXPECT_EQ(m.event.expected[0].eventFlags, 0x1u);
    EXPECT_EQ(m.event.expected[1].eventFlags, 0x80000001u);
    EXPECT_EQ(m.event.expected[1].allEventFlags, 0x5u);
    EXPECT_EQ(m.event.expected[2].eventFlags, 0x100010u);
    EXPECT_EQ(m.event.expected[3].eventFlags, 0x800000u);
    EXPECT_EQ(m.event.expected[3].allEventFlags, 0x800000u);
    EXPECT_EQ(m.event.expected[0].kindTextCp932, std::string("\x8f\xd5\x8c\x82"));

    // The trigger frame's telemetry is on the card and in the segment's end marks.
    Image img(path);
    const CardSegment& s = m.event.segments.at(0);
    const Sector end = img.Read(s.endMarkSector);
    EXPECT_EQ(end[164 + 55], 0x01);
    EXPECT_EQ(end[164 + 67], 0x01);
    const CardFrame& trig = m.event.frames.at(3);
    EXPECT_EQ(img.Read(trig.frameHeaderSector)[64], 0x01);
    EXPECT_EQ(img.Read(m.event.frames.at(4).frameHeaderSector)[64], 0x00);
    EXPECT_EQ(U32(end, 156), m.event.recordings.at(0).eventNumber);
    EXPECT_NE(m.event.recordings.at(0).eventNumber, m.event.recordings.at(1).eventNumber);
}

TEST(CardWriter, RingWrapOverwritesTheOldestRecordings)
{
    TempDir dir("cardw");
    CardDescription d = SmallCard();
    d.normal.sectors = 3000;
    d.normal.baseLap = 5;
    // Segments of different lengths, so the final lap ends inside an older segment.
    for (int i = 0; i < 14; ++i)
        d.normalRecordings.push_back(Rec(9, i, 2, 10 + (i * 7) % 11, 2));

    const std::string path = dir.Path("wrap.img").string();
    CardManifest m;
    std::string error;
    ASSERT_TRUE(WriteCard(path, d, &m, &error)) << error;
    const AreaManifest& a = m.normal;
    ASSERT_TRUE(a.wrapped);
    EXPECT_GE(a.finalLap, 7u);
    EXPECT_EQ(a.recordings.front().survival, Survival::Overwritten);
    EXPECT_EQ(a.recordings.back().survival, Survival::Intact);
    bool partial = false;
    for (const CardRecording& r : a.recordings)
        partial = partial || r.survival == Survival::Partial;
    EXPECT_TRUE(partial);

    Image img(path);
    CheckRecordingArea(img, a, 3);

    // The final lap starts at the area's first sector with a start mark of that lap, and its first
    // block links back to the previous lap's last block.
    const Sector p = img.Read(a.first);
    EXPECT_EQ(U32(p, 504), a.finalLap);
    EXPECT_TRUE(U32(p, 0) == kTagRecStart || U32(p, 0) == kTagSegStart);
    ASSERT_EQ(a.runs.size(), 2u);
    const ExpectedRun& older = a.runs[0];
    const ExpectedRun& newer = a.runs[1];
    EXPECT_EQ(older.lap, a.finalLap - 1);
    EXPECT_EQ(newer.lap, a.finalLap);
    EXPECT_EQ(newer.first, a.first);
    EXPECT_EQ(newer.end, a.writeHead + 1);
    EXPECT_GT(older.first, a.writeHead);
    EXPECT_LT(older.end, a.last);
    const Sector os = img.Read(older.first);
    EXPECT_EQ(U32(os, 472 + (U32(os, 0) == kTagFrameHeader ? 0 : 32)), a.finalLap - 1); // header lap or mark lap
    const CardFrame* firstNew = a.FrameAtSector(a.first + 2);
    ASSERT_NE(firstNew, nullptr);
    EXPECT_EQ(firstNew->lap, a.finalLap);
    const Sector prev = img.Read(firstNew->backLinks[0]);
    EXPECT_EQ(U32(prev, 0), kTagFrameHeader);
    EXPECT_EQ(U32(prev, 472), a.finalLap - 1);
    EXPECT_EQ(U32(prev, 468) + 1, firstNew->blockNumber);
    const uint32_t olderEndTag = U32(img.Read(older.end - 1), 0);
    EXPECT_TRUE(olderEndTag == kTagRecEnd || olderEndTag == kTagSegEnd);

    // Frames of overwritten laps hold other data now; the oldest listed entry starts with the
    // oldest intact camera-0 frame and counts from it.
    uint32_t overwritten = 0;
    for (const CardFrame& f : a.frames)
        if (f.written && !f.intact) {
            ++overwritten;
            const Sector h = img.Read(f.frameHeaderSector);
            EXPECT_FALSE(U32(h, 0) == kTagFrameHeader && U32(h, 468) == f.blockNumber);
        }
    EXPECT_GT(overwritten, 0u);
    ASSERT_FALSE(a.expected.empty());
    const ExpectedRecEntry& oldest = a.expected.front();
    const CardSegment& firstSeg = a.segments[oldest.segments.front()];
    const CardFrame* firstCam0 = nullptr;
    for (const CardFrame* f : a.FramesOf(oldest.segments.front()))
        if (!firstCam0 && f->intact && f->camera == 0)
            firstCam0 = f;
    ASSERT_NE(firstCam0, nullptr);
    EXPECT_EQ(firstSeg.survival, Survival::Partial);
    EXPECT_FALSE(firstSeg.startMarksIntact);
    EXPECT_GT(firstCam0->sequence, 0u);
    EXPECT_EQ(oldest.startTime.second, firstCam0->time.second);
    EXPECT_EQ(oldest.segmentFrameCounts.front(), firstSeg.endSequence[0] - firstCam0->sequence);
    EXPECT_EQ(a.expected.back().recordings, std::vector<uint32_t>{13});
    uint32_t listed = 0;
    for (const ExpectedRecEntry& e : a.expected)
        listed += static_cast<uint32_t>(e.recordings.size());
    EXPECT_EQ(listed, static_cast<uint32_t>(a.expected.size()));
}

TEST(CardWriter, LogRingWrapsAcrossSessions)
{
    TempDir dir("cardw");
    CardDescription d = SmallCard();
    d.log.sectors = 200;
    d.log.baseLap = 2;
    for (int i = 0; i < 5; ++i) {
        LogSessionSpec s;
        s.start = DateTime{2024, 5, 6, 9 + i, 0, 0, 0};
        s.records = 60;
        s.recordsPerSecond = static_cast<uint8_t>(i % 2 ? 2 : 1);
        s.layout = i == 3 ? LogLayout::RecordPair : LogLayout::RecordAndSample;
        d.logSessions.push_back(s);
    }
    const std::string path = dir.Path("log.img").string();
    CardManifest m;
    std::string error;
    ASSERT_TRUE(WriteCard(path, d, &m, &error)) << error;
    const LogManifest& l = m.log;
    ASSERT_TRUE(l.wrapped);
    EXPECT_EQ(l.finalLap, 4u);
    EXPECT_EQ(l.sessions.front().survival, Survival::Overwritten);
    EXPECT_EQ(l.sessions.back().survival, Survival::Intact);

    Image img(path);
    std::map<uint32_t, const CardLogRecord*> byNumber;
    for (const CardLogRecord& r : l.records)
        byNumber[r.recordNumber] = &r;
    for (const CardLogRecord& r : l.records) {
        if (!r.intact)
            continue;
        const Sector s = img.Read(r.sector);
        const size_t o = r.half * 256u;
        EXPECT_EQ(U32(s, o + 0), r.indexInSession == 0 ? kTagLogRecord : kTagLogRecord2);
        EXPECT_EQ(U32(s, o + 252), kTagLogEnd);
        EXPECT_EQ(U32(s, o + 198), r.lap);
        EXPECT_EQ(U32(s, o + 202), r.recordNumber);
        EXPECT_EQ(U32(s, o + 206), r.storedSector);
        EXPECT_EQ(s[o + 210], 3);
        auto prev = byNumber.find(r.recordNumber - 1);
        EXPECT_EQ(U32(s, o + 178), prev == byNumber.end() ? 0u : prev->second->sector);
    }
    // Records of the pair session share sectors; the wrap made the area's first sector a record
    // of the final lap.
    const CardLogSession& pair = l.sessions.at(3);
    EXPECT_EQ(l.records[pair.firstRecord].sector, l.records[pair.firstRecord + 1].sector);
    EXPECT_EQ(l.records[pair.firstRecord + 1].half, 1);
    EXPECT_EQ(U32(img.Read(l.first), 198), l.finalLap);

    ASSERT_EQ(l.runs.size(), 2u);
    EXPECT_EQ(l.runs[0].lap, l.finalLap - 1);
    EXPECT_EQ(l.runs[0].end, l.last + 1);
    EXPECT_EQ(l.runs[1].first, l.first);
    EXPECT_EQ(l.runs[1].lap, l.finalLap);
    EXPECT_GT(l.runs[0].first, l.writeHead);
    // The newest session is listed whole; the oldest one that is listed starts at its oldest
    // surviving record.
    ASSERT_FALSE(l.expected.empty());
    const ExpectedLogEntry& newest = l.expected.back();
    EXPECT_EQ(newest.session, 4u);
    EXPECT_EQ(newest.frameCount(), 60u);
    EXPECT_EQ(newest.recordsPerSecond, 1);
    EXPECT_EQ(newest.lengthSeconds, 59);
    const ExpectedLogEntry& oldest = l.expected.front();
    EXPECT_EQ(byNumber[oldest.firstRecordNumber]->sector, l.runs[0].first);
}

TEST(CardWriter, FaultOptionsLeaveTheirTraces)
{
    TempDir dir("cardw");
    CardDescription d = SmallCard();
    RecordingSpec a = Rec(9, 0, 2, 20, 1);
    a.droppedFrames = {5};
    a.tornFrames = {7};
    a.omitStartMarks = {1};
    d.normalRecordings.push_back(a);
    RecordingSpec b = Rec(9, 5, 2, 20, 2);
    b.cutAfterBlocks = 9; // 4 frames of both cameras, then camera 0 of frame 4, then a partial block
    d.normalRecordings.push_back(b);

    const std::string path = dir.Path("faults.img").string();
    CardManifest m;
    std::string error;
    ASSERT_TRUE(WriteCard(path, d, &m, &error)) << error;
    const AreaManifest& n = m.normal;
    Image img(path);
    CheckRecordingArea(img, n, 3);

    // Dropped: no block, the next frame follows directly and keeps its own sequence number.
    const CardFrame& f4 = n.frames.at(4);
    const CardFrame& f5 = n.frames.at(5);
    const CardFrame& f6 = n.frames.at(6);
    EXPECT_FALSE(f5.written);
    EXPECT_EQ(f6.frameHeaderSector, f4.closingHeaderSector + 1);
    EXPECT_EQ(U32(img.Read(f6.frameHeaderSector), 4), 6u);
    EXPECT_EQ(U32(img.Read(f6.frameHeaderSector), 448), f4.frameHeaderSector);
    // Torn: the copy differs in the frame header only.
    const Sector torn = img.Read(n.frames.at(7).frameHeaderSector);
    EXPECT_NE(U32(torn, 4), U32(torn, 508));
    EXPECT_EQ(U32(img.Read(n.frames.at(7).closingHeaderSector), 508), 7u);
    // No start marks: the second segment's first block sits right after the first's end mark and
    // its headers name that block's sector as the segment start.
    const CardSegment& s1 = n.segments.at(1);
    EXPECT_EQ(s1.startTag, 0u);
    const CardFrame& s1f0 = n.frames.at(s1.firstFrame);
    EXPECT_EQ(s1f0.frameHeaderSector, n.segments.at(0).endMarkSector + 1);
    EXPECT_EQ(U32(img.Read(s1f0.frameHeaderSector), 440), s1f0.frameHeaderSector);

    // Power loss: the ninth block is written whole, the tenth only in part, no end marks.
    const CardSegment& cut = n.segments.back();
    EXPECT_TRUE(cut.cut);
    EXPECT_EQ(cut.endTag, 0u);
    std::vector<const CardFrame*> written;
    for (const CardFrame* f : n.FramesOf(static_cast<uint32_t>(n.segments.size() - 1)))
        if (f->written)
            written.push_back(f);
    ASSERT_EQ(written.size(), 10u);
    EXPECT_TRUE(written.back()->partial);
    EXPECT_FALSE(written.back()->intact);
    EXPECT_EQ(U32(img.Read(written.back()->frameHeaderSector), 0), kTagFrameHeader);
    EXPECT_NE(U32(img.Read(written.back()->closingHeaderSector), 0), kTagClosingHeader);
    EXPECT_EQ(U32(img.Read(written[8]->closingHeaderSector + 1), 0), kTagFrameHeader);
    ASSERT_EQ(n.runs.size(), 1u);
    EXPECT_EQ(n.runs[0].end, written[8]->closingHeaderSector + 1);

    // The lists: a segment without start marks stays with the older segment of its recording (its
    // stand-in start mark is a continuing one); the cut segment gets a stand-in recording end and
    // counts its camera-0 frames 0..4.
    ASSERT_EQ(n.expected.size(), 2u);
    EXPECT_EQ(n.expected[0].segments, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(n.expected[0].frameCount, 40u);
    EXPECT_EQ(n.expected[1].segments, (std::vector<uint32_t>{2, 3}));
    EXPECT_EQ(n.expected[1].segmentFrameCounts, (std::vector<uint32_t>{20, 5}));
}

TEST(CardWriter, EncodedPicturesFollowTheGop)
{
    TempDir dir("cardw");
    for (bool h264 : {true, false}) {
        SCOPED_TRACE(h264 ? "h264" : "jpeg");
        CardDescription d = SmallCard();
        EncodedPictureSource::Settings s;
        s.h264 = h264;
        s.gop = 5;
        s.distinctGops = 2;
        d.pictures = std::make_shared<EncodedPictureSource>(s);
        d.normalRecordings.push_back(Rec(9, 0, 2, 12, 2));
        const std::string path = dir.Path(h264 ? "h264.img" : "jpeg.img").string();
        CardManifest m;
        std::string error;
        ASSERT_TRUE(WriteCard(path, d, &m, &error)) << error;
        EXPECT_EQ(m.storageMode, h264 ? 2 : 1);
        Image img(path);
        EXPECT_EQ(img.Read(m.partitionFirst)[32], h264 ? 2 : 1);
        for (const CardFrame& f : m.normal.frames) {
            const Sector h = img.Read(f.frameHeaderSector);
            const uint32_t pos = f.sequence % 5;
            EXPECT_EQ(h[9], h264 ? (pos == 0 ? 2 : 3) : 1);
            EXPECT_EQ(U32(h, 422), f.pictureBytes);
            // The picture bytes start right after the frame header.
            std::vector<uint8_t> pic(f.pictureBytes);
            for (uint32_t i = 0; i * 512 < f.pictureBytes; ++i) {
                const Sector p = img.Read(f.frameHeaderSector + 1 + i);
                std::memcpy(pic.data() + i * 512, p.data(), std::min<size_t>(512, f.pictureBytes - i * 512));
            }
            if (h264) {
                const std::vector<int> nals = AnnexBNalTypes(pic.data(), pic.size());
                EXPECT_EQ(std::count(nals.begin(), nals.end(), 5) > 0, pos == 0);
                // P pictures name their key picture's header, of the same camera and segment.
                const CardFrame* key = m.normal.FrameAtSector(f.keyFrameSector);
                ASSERT_NE(key, nullptr);
                EXPECT_EQ(key->camera, f.camera);
                EXPECT_EQ(key->sequence, f.sequence - pos);
                EXPECT_EQ(key->segment, f.segment);
            } else {
                EXPECT_EQ(pic[0], 0xFF);
                EXPECT_EQ(pic[1], 0xD8);
            }
            EXPECT_EQ(f.pictureId / 10000, f.camera);
        }
        // Two distinct GOPs per camera in turn, each segment starting a fresh one.
        EXPECT_NE(m.normal.frames.at(0).pictureId, m.normal.frames.at(10).pictureId);
    }
}

TEST(CardWriter, MultiGigabyteCardCostsOnlyWhatIsWritten)
{
    TempDir dir("cardw");
    CardDescription d = SmallCard();
    d.cardBytes = 8ull << 30;
    d.normalRecordings.push_back(Rec(9, 0, 2, 30, 2));
    d.eventRecordings.push_back(Rec(10, 0, 1, 30, 1, 3));
    LogSessionSpec log;
    log.records = 30;
    d.logSessions.push_back(log);
    const std::string path = dir.Path("big.img").string();
    CardManifest m;
    std::string error;
    ASSERT_TRUE(WriteCard(path, d, &m, &error)) << error;
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(static_cast<uint64_t>(st.st_size), 8ull << 30);
    EXPECT_LT(static_cast<uint64_t>(st.st_blocks) * 512, 16ull << 20);
    EXPECT_EQ(m.partitionFirst, kRecorderPartitionFirstSector);
    EXPECT_GT(m.normal.last - m.normal.first, 8000000u);
    Image img(path);
    EXPECT_EQ(0, std::memcmp(img.Read(kRecorderPartitionFirstSector).data() + 1, "QZ_FORMAT", 9));
    EXPECT_EQ(img.Read(m.partitionLast)[0], 3);
    CheckRecordingArea(img, m.normal, 3);
    ASSERT_EQ(m.normal.expected.size(), 1u);
    EXPECT_EQ(m.normal.expected[0].frameCount, 60u);
}

TEST(CardWriter, RefusesDescriptionsThatCannotBeLaidOut)
{
    TempDir dir("cardw");
    struct Case {
        const char* name;
        std::function<void(CardDescription&)> change;
    };
    const Case cases[] = {
        {"segment larger than its area",
         [](CardDescription& d) {
             d.normal.sectors = 200;
             d.normalRecordings.push_back(Rec(9, 0, 1, 100, 2));
         }},
        {"three cameras", [](CardDescription& d) { d.normalRecordings.push_back(Rec(9, 0, 1, 10, 3)); }},
        {"frame rate 0",
         [](CardDescription& d) {
             d.normalRecordings.push_back(Rec(9, 0, 1, 10, 1));
             d.normalRecordings.back().frameRate = 0;
         }},
        {"partition outside the card", [](CardDescription& d) { d.recorderFirstSector = 40000; }},
        {"areas larger than the partition", [](CardDescription& d) { d.log.sectors = 40000; }},
        {"empty log session",
         [](CardDescription& d) {
             d.logSessions.push_back(LogSessionSpec{});
             d.logSessions.back().records = 0;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CardDescription d = SmallCard();
        c.change(d);
        std::string error;
        EXPECT_FALSE(WriteCard(dir.Path("bad.img").string(), d, nullptr, &error));
        EXPECT_FALSE(error.empty());
    }
}

// A recording names its pictures' size with the code whose size it is, unless it is given a code
// (which is written as given); a size that no code names is refused, with the reason.
TEST(CardWriter, RecordingsCarryTheCodeOfTheirPicturesSize)
{
    const struct {
        int width, height;
        int code; // -1: none
    } sizes[] = {{640, 480, 0},   {320, 120, 1},  {320, 240, 2},   {640, 360, 13},  {1280, 720, 7},
                 {1824, 1368, 26}, {160, 120, -1}, {240, 320, -1}, {1920, 1088, -1}, {0, 0, -1}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        uint8_t code = 0xEE;
        std::string error;
        EXPECT_EQ(ResolutionCodeOf(c.width, c.height, &code, &error), c.code >= 0);
        if (c.code >= 0)
            EXPECT_EQ(code, c.code);
        else
            EXPECT_NE(error.find(std::to_string(c.width) + " x " + std::to_string(c.height)), std::string::npos) << error;
    }

    TempDir dir("cardw");
    auto codesOf = [&](int width, int height, int secondWidth, int secondHeight, std::optional<uint8_t> code,
                       std::string* error) {
        CardDescription d = SmallCard();
        EncodedPictureSource::Settings s;
        s.h264 = false;
        s.width = width;
        s.height = height;
        s.secondWidth = secondWidth;
        s.secondHeight = secondHeight;
        s.gop = 2;
        d.pictures = std::make_shared<EncodedPictureSource>(s);
        d.normalRecordings = {Rec(9, 0, 1, 2, 2)};
        d.normalRecordings[0].resolution = code;
        CardManifest m;
        std::vector<int> codes;
        if (WriteCard(dir.Path("codes.img").string(), d, &m, error))
            for (const CardFrame& f : m.normal.frames)
                codes.push_back(f.position.resolution);
        return codes;
    };
    std::string error;
    EXPECT_EQ(codesOf(320, 240, 640, 360, std::nullopt, &error), (std::vector<int>{2, 13, 2, 13})) << error;
    EXPECT_EQ(codesOf(160, 120, 0, 0, uint8_t{2}, &error), (std::vector<int>{2, 2, 2, 2})) << error;
    EXPECT_TRUE(codesOf(160, 120, 0, 0, std::nullopt, &error).empty());
    EXPECT_NE(error.find("160 x 120"), std::string::npos) << error;
    EXPECT_TRUE(codesOf(320, 240, 200, 150, std::nullopt, &error).empty());
    EXPECT_NE(error.find("camera 1: no resolution code names pictures of 200 x 150"), std::string::npos) << error;
}

TEST(CardWriter, ExampleCardListsItsRecordings)
{
    TempDir dir("cardw");
    ExampleCardOptions o;
    o.encoded = false;
    o.wrapNormal = true;
    o.cutNewest = true;
    CardManifest m;
    std::string error;
    ASSERT_TRUE(WriteExampleCard(dir.Path("example.img").string(), o, &m, &error)) << error;
    // The management area lies where the program reads it.
    EXPECT_EQ(m.partitionFirst, kRecorderPartitionFirstSector);
    EXPECT_EQ(m.deviceCode, 52);
    EXPECT_TRUE(m.normal.wrapped);
    EXPECT_TRUE(m.normal.segments.back().cut);
    ASSERT_EQ(m.event.expected.size(), 3u);
    EXPECT_EQ(m.event.expected[0].kindText, "衝撃");
    EXPECT_EQ(m.event.expected[1].kindText, "急ハンドル");
    EXPECT_EQ(m.event.expected[2].kindText, "ワンタッチ");
    ASSERT_EQ(m.log.expected.size(), 2u);
    EXPECT_EQ(m.log.expected[0].lengthSeconds, 119);
    // Two records a second without sample blocks, but the last sector is full and the link record
    // follows it: the neighbouring-records test is not made, so the count gives the length.
    EXPECT_EQ(m.log.expected[1].recordsPerSecond, 1);
    EXPECT_EQ(m.log.expected[1].lengthSeconds, 60);
    int64_t unix = 0;
    ASSERT_TRUE(m.log.expected[0].StartUnix(&unix));
    EXPECT_GT(unix, 1700000000);

    o.encoded = true;
    o.wrapNormal = false;
    ASSERT_TRUE(WriteExampleCard(dir.Path("encoded.img").string(), o, &m, &error)) << error;
    EXPECT_GE(m.normal.frames.at(0).pictureId, 0);
}

} // namespace
} // namespace mw
