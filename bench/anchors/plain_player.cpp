// The plain programs the viewer's playing cost is set against, in the few lines any Qt and FFmpeg
// program would take. Each reads the stored pictures of one camera from a file of its own
// (access units, each a 32-bit little-endian length and its bytes, written by the benchmark from
// the card it plays in the viewer) and prints its figures as "name=value" words on one line.
//
//   plain_player show PACKETS WIDTH HEIGHT WARMUP SECONDS
//       A window of the picture's size that decodes the next access unit at each tick of a
//       30-a-second timer, converts it to a QImage and paints it. Prints the process CPU seconds
//       and the pictures painted over SECONDS after WARMUP seconds.
//   plain_player decode PACKETS [PACKETS]
//       Decodes every access unit of each file in turn (one decoder per file, interleaved) and
//       converts each picture to BGR24, as fast as it can. Prints the peak resident memory.
//   plain_player keys PANE_W PANE_H INTERVAL SECONDS PACKETS W H X Y [PACKETS W H X Y]
//       A window of the pane's size that shows the k-th access unit of every file at once (the key
//       frames a fast play showed, one camera a file): each decoded, converted to W x H and painted
//       at X, Y over a black pane. INTERVAL > 0: the files are gone through once, one shown frame
//       every INTERVAL seconds (the pace the viewer showed them). INTERVAL 0: as fast as it goes,
//       each frame painted at once, over and over until SECONDS of CPU are spent after one pass.
//       Prints the process CPU seconds, the CPU seconds of the decoding and converting among them,
//       and the frames painted.

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QTimer>
#include <QWidget>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using Packets = std::vector<QByteArray>;

Packets ReadPackets(const char* path)
{
    Packets packets;
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        return packets;
    const QByteArray all = file.readAll();
    qsizetype at = 0;
    while (at + 4 <= all.size()) {
        uint32_t n = 0;
        for (int i = 0; i < 4; ++i)
            n |= uint32_t(uint8_t(all[at + i])) << (8 * i);
        at += 4;
        if (n > uint64_t(all.size() - at))
            break;
        packets.push_back(all.mid(at, n));
        at += n;
    }
    return packets;
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double PeakRssMb()
{
    double kb = 0;
    if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmHWM: %lf kB", &kb) == 1)
                break;
        std::fclose(f);
    }
    return kb / 1024.0;
}

// One H.264 decoder on one thread, as the viewer decodes.
class Decoder {
public:
    Decoder()
    {
        const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
        m_context = avcodec_alloc_context3(codec);
        m_context->thread_count = 1;
        avcodec_open2(m_context, codec, nullptr);
        m_packet = av_packet_alloc();
        m_frame = av_frame_alloc();
    }
    ~Decoder()
    {
        sws_freeContext(m_scaler);
        av_frame_free(&m_frame);
        av_packet_free(&m_packet);
        avcodec_free_context(&m_context);
    }

    // Decodes one access unit and converts its picture into `out` (allocated on first use), at
    // the picture's size or at width x height when given.
    bool Decode(const QByteArray& unit, QImage::Format format, QImage& out, int width = 0, int height = 0)
    {
        if (av_new_packet(m_packet, int(unit.size())) < 0)
            return false;
        std::memcpy(m_packet->data, unit.constData(), size_t(unit.size()));
        const int sent = avcodec_send_packet(m_context, m_packet);
        av_packet_unref(m_packet);
        if (sent < 0 || avcodec_receive_frame(m_context, m_frame) < 0)
            return false;
        const int w = m_frame->width;
        const int h = m_frame->height;
        const int ow = width > 0 ? width : w;
        const int oh = height > 0 ? height : h;
        if (out.width() != ow || out.height() != oh || out.format() != format)
            out = QImage(ow, oh, format);
        const AVPixelFormat target = format == QImage::Format_RGB32 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
        m_scaler = sws_getCachedContext(m_scaler, w, h, AVPixelFormat(m_frame->format), ow, oh, target, SWS_BILINEAR,
                                        nullptr, nullptr, nullptr);
        uint8_t* dst[4] = {out.bits(), nullptr, nullptr, nullptr};
        int stride[4] = {int(out.bytesPerLine()), 0, 0, 0};
        sws_scale(m_scaler, m_frame->data, m_frame->linesize, 0, h, dst, stride);
        av_frame_unref(m_frame);
        return true;
    }

private:
    AVCodecContext* m_context = nullptr;
    AVPacket* m_packet = nullptr;
    AVFrame* m_frame = nullptr;
    SwsContext* m_scaler = nullptr;
};

// A window that counts its paints that show pictures not painted before.
class CountingWidget : public QWidget {
public:
    uint64_t made = 0; // pictures made so far
    uint64_t painted = 0;

protected:
    void CountPaint()
    {
        if (made != m_paintedMade) {
            m_paintedMade = made;
            ++painted;
        }
    }

private:
    uint64_t m_paintedMade = 0;
};

class PictureWidget : public CountingWidget {
public:
    QImage picture;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), picture);
        CountPaint();
    }
};

void RunFor(double seconds)
{
    QEventLoop loop;
    QTimer::singleShot(int(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

int Show(int argc, char** argv)
{
    const Packets packets = ReadPackets(argv[2]);
    const int width = std::stoi(argv[3]);
    const int height = std::stoi(argv[4]);
    const double warmup = std::stod(argv[5]);
    const double seconds = std::stod(argv[6]);
    if (packets.empty())
        return 1;
    QApplication app(argc, argv);
    PictureWidget window;
    window.setFixedSize(width, height);
    window.show();
    Decoder decoder;
    size_t next = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (decoder.Decode(packets[next % packets.size()], QImage::Format_RGB32, window.picture)) {
            ++window.made;
            window.update();
        }
        ++next;
    });
    tick.start(1000 / 30);
    RunFor(warmup);
    const double cpu0 = CpuSeconds();
    const uint64_t painted0 = window.painted;
    QElapsedTimer wall;
    wall.start();
    RunFor(seconds);
    std::printf("cpu=%.4f painted=%llu wall=%.4f peak_mb=%.1f\n", CpuSeconds() - cpu0,
                static_cast<unsigned long long>(window.painted - painted0), wall.elapsed() / 1000.0, PeakRssMb());
    return 0;
}

int DecodeOnly(int argc, char** argv)
{
    std::vector<Packets> streams;
    for (int i = 2; i < argc; ++i)
        streams.push_back(ReadPackets(argv[i]));
    std::vector<Decoder> decoders(streams.size());
    std::vector<QImage> pictures(streams.size());
    size_t longest = 0;
    for (const Packets& s : streams)
        longest = std::max(longest, s.size());
    uint64_t decoded = 0;
    for (size_t k = 0; k < longest; ++k)
        for (size_t s = 0; s < streams.size(); ++s)
            if (k < streams[s].size() && decoders[s].Decode(streams[s][k], QImage::Format_BGR888, pictures[s]))
                ++decoded;
    std::printf("frames=%llu peak_mb=%.1f\n", static_cast<unsigned long long>(decoded), PeakRssMb());
    return decoded > 0 ? 0 : 1;
}

double ThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One camera of a fast play's key frames: its access units, and where and how large it is shown.
struct KeyCamera {
    Packets packets;
    QRect place;
    Decoder decoder;
    QImage picture;
};

// The pane: black, with every camera's picture at its place.
class PaneWidget : public CountingWidget {
public:
    explicit PaneWidget(const std::vector<std::unique_ptr<KeyCamera>>& cameras) : m_cameras(cameras) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::black);
        for (const auto& c : m_cameras)
            painter.drawImage(c->place.topLeft(), c->picture);
        CountPaint();
    }

private:
    const std::vector<std::unique_ptr<KeyCamera>>& m_cameras;
};

int Keys(int argc, char** argv)
{
    const int paneWidth = std::stoi(argv[2]);
    const int paneHeight = std::stoi(argv[3]);
    const double interval = std::stod(argv[4]);
    const double seconds = std::stod(argv[5]);
    std::vector<std::unique_ptr<KeyCamera>> cameras;
    for (int i = 6; i + 4 < argc; i += 5) {
        auto c = std::make_unique<KeyCamera>();
        c->packets = ReadPackets(argv[i]);
        c->place =
            QRect(std::stoi(argv[i + 3]), std::stoi(argv[i + 4]), std::stoi(argv[i + 1]), std::stoi(argv[i + 2]));
        if (c->packets.empty() || c->place.isEmpty())
            return 1;
        cameras.push_back(std::move(c));
    }
    QApplication app(argc, argv);
    PaneWidget pane(cameras);
    pane.setFixedSize(paneWidth, paneHeight);
    pane.show();
    RunFor(0.3);

    const size_t count = cameras[0]->packets.size();
    double decodeCpu = 0;
    auto make = [&](size_t k) {
        const double t = ThreadCpuSeconds();
        for (const auto& c : cameras)
            if (k < c->packets.size())
                c->decoder.Decode(c->packets[k], QImage::Format_RGB32, c->picture, c->place.width(),
                                  c->place.height());
        decodeCpu += ThreadCpuSeconds() - t;
        ++pane.made;
    };
    double cpu0 = CpuSeconds();
    uint64_t painted0 = pane.painted;
    if (interval > 0) {
        // One shown frame every interval, on the event loop's clock; the last one's paint is
        // waited for.
        QElapsedTimer clock;
        clock.start();
        QEventLoop loop;
        size_t k = 0;
        QTimer tick;
        tick.setSingleShot(true);
        tick.setTimerType(Qt::PreciseTimer);
        auto schedule = [&] {
            tick.start(std::max<qint64>(0, qint64(interval * 1e3 * double(k + 1)) - clock.elapsed()));
        };
        QObject::connect(&tick, &QTimer::timeout, [&] {
            make(k);
            pane.update();
            if (++k < count)
                schedule();
            else
                QTimer::singleShot(int(interval * 1e3), &loop, &QEventLoop::quit);
        });
        schedule();
        loop.exec();
    } else {
        // As fast as it goes: one pass to warm up, then passes until SECONDS of CPU are spent.
        for (size_t k = 0; k < count; ++k) {
            make(k);
            pane.repaint();
        }
        cpu0 = CpuSeconds();
        painted0 = pane.painted;
        decodeCpu = 0;
        while (CpuSeconds() - cpu0 < seconds)
            for (size_t k = 0; k < count; ++k) {
                make(k);
                pane.repaint();
            }
    }
    std::printf("cpu=%.4f decode_cpu=%.4f painted=%llu\n", CpuSeconds() - cpu0, decodeCpu,
                static_cast<unsigned long long>(pane.painted - painted0));
    return pane.painted > painted0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    av_log_set_level(AV_LOG_ERROR);
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "show" && argc == 7)
        return Show(argc, argv);
    if (mode == "decode" && argc >= 3)
        return DecodeOnly(argc, argv);
    if (mode == "keys" && argc >= 11 && (argc - 6) % 5 == 0)
        return Keys(argc, argv);
    std::fprintf(stderr, "usage: plain_player show PACKETS W H WARMUP SECONDS | decode PACKETS... | "
                         "keys PANE_W PANE_H INTERVAL SECONDS PACKETS W H X Y...\n");
    return 2;
}
