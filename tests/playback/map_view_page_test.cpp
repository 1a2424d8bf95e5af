// The map view with its page: created on the event loop, handed the page hidden, shown only then,
// re-centred also when the centre came before the page's script was ready, not drawn again for the
// centre it shows, brought back by the next centre after the user dragged it, and created again
// into a new view, and tiles in plain http from a machine of the local network are shown. Tiles come
// from a server of this test on 127.0.0.1, which sees the configured address and key, or at an
// address of a network namespace the test makes for itself; nothing leaves the machine.

#include "playback/map_view.h"
#include "tests/map_page.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

using maptest::DragMap;
using maptest::IsAt;
using maptest::RunScript;
using maptest::WaitFor;

bool HasWebEngine()
{
    return QGuiApplication::platformName() != QStringLiteral("offscreen");
}

// A tile server that records the first line of each request. It answers 404, or with `tile` for
// every request when one is given.
class TileServer {
public:
    explicit TileServer(const QHostAddress& address = QHostAddress::LocalHost, QByteArray tile = {})
        : m_tile(std::move(tile))
    {
        m_server.listen(address, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { Read(socket); });
        });
    }
    bool IsListening() const { return m_server.isListening(); }
    quint16 Port() const { return m_server.serverPort(); }
    const std::vector<QByteArray>& Requests() const { return m_requests; }

private:
    void Read(QTcpSocket* socket)
    {
        QByteArray& request = m_pending[socket];
        const bool first = request.isEmpty();
        request += socket->readAll();
        // The first bytes of a connection are recorded at once. One that does not open with a
        // request in plain http never sends a whole one: it is closed, and the engine gives up that
        // tile at once instead of waiting for an answer.
        if (first)
            m_requests.push_back(request.left(request.indexOf('\r')));
        if (first && !request.startsWith("GET ")) {
            m_pending.erase(socket);
            socket->abort();
            return;
        }
        if (!request.contains("\r\n\r\n"))
            return;
        m_pending.erase(socket);
        if (m_tile.isEmpty()) {
            socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        } else {
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
                          QByteArray::number(m_tile.size()) + "\r\nConnection: close\r\n\r\n" + m_tile);
        }
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QByteArray m_tile;
    std::map<QTcpSocket*, QByteArray> m_pending;
    std::vector<QByteArray> m_requests;
};

TEST(MapView, PageLoadsHiddenAndTheViewFollowsTheCommands)
{
    if (!HasWebEngine())
        GTEST_SKIP() << "no display for the web engine";
    QWidget host;
    host.resize(320, 240);
    host.show();
    TileServer tiles;
    CMapView map;
    map.SetTileSource(MapTileSource{
        QStringLiteral("http://127.0.0.1:%1/tiles/{z}/{x}/{y}.png?apikey={key}").arg(tiles.Port()).toStdString(),
        "test-key", "Test tiles"});
    EXPECT_TRUE(map.CreateOnHost(&host, 1));
    // Created but not yet built: showing does nothing.
    EXPECT_FALSE(map.ShowView(true));
    ASSERT_TRUE(WaitFor([&] { return map.IsPageLoaded(); }));
    ASSERT_NE(map.View(), nullptr);
    EXPECT_FALSE(map.View()->isVisible());
    EXPECT_EQ(map.View()->geometry(), host.rect());
    EXPECT_FALSE(map.SetCenter(std::numeric_limits<double>::quiet_NaN(), 139.0));
    EXPECT_TRUE(map.ShowView(true));
    EXPECT_TRUE(map.View()->isVisible());

    // The tiles are asked from the configured address with the key in place.
    ASSERT_TRUE(WaitFor([&] { return !tiles.Requests().empty(); }));
    EXPECT_TRUE(tiles.Requests().front().startsWith("GET /tiles/14/")) << tiles.Requests().front().toStdString();
    EXPECT_TRUE(tiles.Requests().front().contains(".png?apikey=test-key "));
    EXPECT_TRUE(map.ShowView(false));
    EXPECT_FALSE(map.View()->isVisible());

    map.Close();
    EXPECT_FALSE(map.IsPageLoaded());
    EXPECT_EQ(map.View(), nullptr);
    EXPECT_FALSE(map.SetCenter(35.0, 139.0));
}

// A centre given right after the creation, while the page is still on its way, is the one the
// map shows once its script runs; later centres move it at once.
TEST(MapView, CentreBeforeThePageIsReadyIsAppliedWhenItIs)
{
    if (!HasWebEngine())
        GTEST_SKIP() << "no display for the web engine";
    QWidget host;
    host.resize(200, 200);
    CMapView map;
    map.CreateOnHost(&host, MAP_PAGE_ID);
    EXPECT_TRUE(map.SetCenter(34.5, 135.25));
    EXPECT_TRUE(map.SetCenter(34.75, 135.5)); // the last one wins
    ASSERT_TRUE(WaitFor([&] { return map.IsScriptReady(); }));
    EXPECT_FALSE(map.PendingCenter().has_value());
    QVariantList centre = RunScript(map, QStringLiteral("CurrentCenter()")).toList();
    ASSERT_EQ(centre.size(), 2);
    EXPECT_DOUBLE_EQ(centre[0].toDouble(), 34.75);
    EXPECT_DOUBLE_EQ(centre[1].toDouble(), 135.5);

    EXPECT_TRUE(map.SetCenter(-33.5, -70.25));
    ASSERT_TRUE(WaitFor([&] {
        const QVariantList c = RunScript(map, QStringLiteral("CurrentCenter()")).toList();
        return c.size() == 2 && c[0].toDouble() == -33.5;
    }));
    EXPECT_DOUBLE_EQ(RunScript(map, CMapView::CenterScript(35.5, 139.25)).toDouble(), 139.25);
}

// The window asks for the centre on every paint: the page draws the map only when the centre (at
// the six decimals it receives) differs from the one it shows, also on a page made anew.
TEST(MapView, ACentreThePageShowsIsNotDrawnAgain)
{
    if (!HasWebEngine())
        GTEST_SKIP() << "no display for the web engine";
    QWidget host;
    host.resize(200, 200);
    CMapView map;
    map.CreateOnHost(&host, MAP_PAGE_ID);
    EXPECT_TRUE(map.SetCenter(34.5, 135.25)); // kept for the page, then drawn once
    ASSERT_TRUE(WaitFor([&] { return map.IsScriptReady(); }));
    // Scripts of one page run in the order given: each count below follows the centres before it.
    auto redraws = [&] { return RunScript(map, QStringLiteral("RedrawCount()")).toInt(); };
    EXPECT_EQ(redraws(), 1);
    struct Step {
        double latitude, longitude;
        int redraws; // the page's count after it
    };
    const Step steps[] = {
        {34.5, 135.25, 1},         // the centre shown
        {34.5000001, 135.25, 1},   // the same at six decimals
        {34.5, 135.25, 1},
        {34.500001, 135.25, 2},    // moved by the least step the page receives
        {34.500001, 135.250001, 3},
        {34.500001, 135.250001, 3},
        {34.5, 135.25, 4},         // back to an earlier centre is a move
    };
    for (const Step& s : steps) {
        EXPECT_TRUE(map.SetCenter(s.latitude, s.longitude));
        EXPECT_EQ(redraws(), s.redraws) << s.latitude << ", " << s.longitude;
    }
    const QVariantList centre = RunScript(map, QStringLiteral("CurrentCenter()")).toList();
    ASSERT_EQ(centre.size(), 2);
    EXPECT_DOUBLE_EQ(centre[0].toDouble(), 34.5);

    // A new page starts at its own place: the centre the old one showed is drawn on it.
    EXPECT_EQ(map.Create(), 0);
    EXPECT_TRUE(map.SetCenter(34.5, 135.25));
    ASSERT_TRUE(WaitFor([&] { return map.IsScriptReady(); }));
    EXPECT_EQ(redraws(), 1);
    EXPECT_TRUE(map.SetCenter(34.5, 135.25));
    EXPECT_EQ(redraws(), 1);
}

// The user drags the map off the vehicle. The next centre at the same place (the vehicle stands
// still, or the next recording loaded starts there: both are the same call) brings the map back,
// and is one draw; once back, that centre is not drawn again. A second drag, after the map came
// back, is undone the same way. A drag leaves the marker where it is: only the map's own centre
// tells that it moved.
TEST(MapView, ACentreAtTheSamePlaceUndoesTheUsersDrag)
{
    ASSERT_TRUE(HasWebEngine()) << "the suite runs on an X server, where the web engine shows";
    QWidget host;
    // An even size: the map's middle is a whole pixel, so the map comes back to exactly its place.
    host.resize(320, 240);
    host.show();
    ASSERT_TRUE(WaitFor([&] { return host.windowHandle() != nullptr && host.windowHandle()->isExposed(); }));
    CMapView map;
    map.CreateOnHost(&host, MAP_PAGE_ID);
    ASSERT_TRUE(WaitFor([&] { return map.IsScriptReady(); }));
    ASSERT_TRUE(map.ShowView(true));
    // The shown view's size reaches the page late, and the map pans itself on a change of size:
    // the checks below start once the map has the view's size.
    ASSERT_TRUE(WaitFor([&] {
        const QVariantList size =
            RunScript(map, QStringLiteral("[map.getSize().x, map.getSize().y]")).toList();
        return size.size() == 2 && size[0].toInt() == map.View()->width() &&
               size[1].toInt() == map.View()->height();
    }));
    auto redraws = [&] { return RunScript(map, QStringLiteral("RedrawCount()")).toInt(); };
    const double latitude = 34.5, longitude = 135.25;
    EXPECT_TRUE(map.SetCenter(latitude, longitude));
    ASSERT_EQ(redraws(), 1);
    ASSERT_TRUE(IsAt(RunScript(map, QStringLiteral("MapCenter()")), latitude, longitude));

    for (const char* drag : {"the first drag", "a drag after the map came back"}) {
        SCOPED_TRACE(drag);
        const int drawn = redraws();
        ASSERT_NO_FATAL_FAILURE(DragMap(map));
        EXPECT_FALSE(IsAt(RunScript(map, QStringLiteral("MapCenter()")), latitude, longitude));
        EXPECT_TRUE(IsAt(RunScript(map, QStringLiteral("CurrentCenter()")), latitude, longitude));
        EXPECT_EQ(redraws(), drawn); // the user's drag is not a draw at a given centre

        EXPECT_TRUE(map.SetCenter(latitude, longitude));
        EXPECT_TRUE(IsAt(RunScript(map, QStringLiteral("MapCenter()")), latitude, longitude));
        EXPECT_EQ(redraws(), drawn + 1);
        EXPECT_TRUE(map.SetCenter(latitude, longitude));
        EXPECT_EQ(redraws(), drawn + 1);
    }
}

TEST(MapView, CreatingAgainReplacesTheViewAndReloads)
{
    if (!HasWebEngine())
        GTEST_SKIP() << "no display for the web engine";
    QWidget host;
    host.resize(200, 200);
    CMapView map;
    map.CreateOnHost(&host, MAP_PAGE_ID);
    ASSERT_TRUE(WaitFor([&] { return map.IsScriptReady(); }));
    EXPECT_EQ(map.Create(), 0);
    EXPECT_FALSE(map.IsScriptReady());
    EXPECT_FALSE(map.ShowView(true));
    EXPECT_TRUE(map.SetCenter(1.0, 2.0));
    ASSERT_TRUE(WaitFor([&] { return map.IsScriptReady(); }));
    const QVariantList centre = RunScript(map, QStringLiteral("CurrentCenter()")).toList();
    ASSERT_EQ(centre.size(), 2);
    EXPECT_DOUBLE_EQ(centre[1].toDouble(), 2.0);
    // Without a tile source the page asks for no tiles at all.
    EXPECT_EQ(RunScript(map, QStringLiteral("document.querySelectorAll('.leaflet-tile').length")).toInt(), 0);
}

// A tile server of the user's local network over plain http: the page asks it for the tiles at the
// address configured and shows them. The server stands at a private address of a network namespace
// this test makes for itself, and the test runs again inside it; the first run only waits for the
// second and reports its result.
constexpr char kOwnNetworkAddress[] = "DIDO_TEST_OWN_NETWORK_ADDRESS";

// A 256 x 256 PNG picture, a tile of one colour.
QByteArray TilePicture()
{
    QImage tile(256, 256, QImage::Format_RGB32);
    tile.fill(QColor(90, 160, 90));
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    tile.save(&buffer, "PNG");
    return png;
}

// Runs this one test again in a network namespace of its own, where `address` is an address of
// the loopback device: the tile server of the test listens there, and no other machine sees its
// traffic. Skips when this user, not root, cannot make the namespace.
void RunInOwnNetwork(const QString& address)
{
    // As root a network namespace; otherwise one inside a user namespace, where the test runs as
    // that namespace's root, which may set up its network.
    QStringList unshare{QStringLiteral("--net")};
    if (geteuid() != 0)
        unshare << QStringLiteral("--map-root-user");
    const QString ip = QStandardPaths::findExecutable(
        QStringLiteral("ip"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin"), QStringLiteral("/usr/bin"),
                               QStringLiteral("/bin")});
    ASSERT_FALSE(ip.isEmpty()) << "the ip command (iproute2, which the test command installs) is missing";
    QProcess probe;
    probe.start(QStringLiteral("unshare"), unshare + QStringList{QStringLiteral("true")});
    if (!probe.waitForFinished(60000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0) {
        probe.kill();
        probe.waitForFinished();
        const QString why = probe.error() == QProcess::FailedToStart
                                ? probe.errorString()
                                : QString::fromLocal8Bit(probe.readAllStandardError().trimmed());
        const std::string failed = "unshare " + unshare.join(' ').toStdString() + ": " + why.toStdString();
        // As root the namespace is expected: its failure fails the test rather than pass unchecked.
        ASSERT_NE(geteuid(), 0u) << failed;
        GTEST_SKIP() << "this user cannot make a network namespace (" << failed
                     << "), so no tile server can stand at an address of another machine";
    }

    // The engine of the second run keeps its data apart from this run's.
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(kOwnNetworkAddress), address);
    environment.insert(QStringLiteral("XDG_DATA_HOME"), data.filePath(QStringLiteral("data")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), data.filePath(QStringLiteral("cache")));
    environment.remove(QStringLiteral("GTEST_TOTAL_SHARDS"));
    environment.remove(QStringLiteral("GTEST_SHARD_INDEX"));
    const ::testing::TestInfo* self = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcess run;
    run.setProcessEnvironment(environment);
    run.setProcessChannelMode(QProcess::MergedChannels);
    run.start(QStringLiteral("unshare"),
              unshare + QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                    QStringLiteral("\"$1\" link set lo up && \"$1\" address add \"$2\"/32 dev lo && "
                                                   "shift 2 && exec \"$@\""),
                                    QStringLiteral("sh"), ip, address, QCoreApplication::applicationFilePath(),
                                    QStringLiteral("--gtest_filter=%1.%2").arg(self->test_suite_name(), self->name())});
    // The limit only ends a hang: the second run starts a web engine of its own.
    const bool finished = run.waitForFinished(600000);
    if (!finished) {
        run.kill();
        run.waitForFinished();
    }
    const std::string output = run.readAll().toStdString();
    ASSERT_TRUE(finished) << "the run in the namespace did not end:\n" << output;
    EXPECT_EQ(run.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(run.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test."), std::string::npos) << output;
}

TEST(MapViewTiles, HttpTilesFromAMachineOfTheLocalNetworkAreShown)
{
    ASSERT_TRUE(HasWebEngine()) << "the suite runs on an X server, where the web engine shows";
    const QString address = qEnvironmentVariable(kOwnNetworkAddress);
    if (address.isEmpty()) {
        RunInOwnNetwork(QStringLiteral("10.83.0.7"));
        return;
    }
    TileServer tiles(QHostAddress(address), TilePicture());
    ASSERT_TRUE(tiles.IsListening()) << "no tile server at " << address.toStdString();
    const QString origin = QStringLiteral("http://%1:%2").arg(address).arg(tiles.Port());
    QWidget host;
    host.resize(320, 240);
    host.show();
    CMapView map;
    map.SetTileSource(MapTileSource{(origin + QStringLiteral("/tiles/{z}/{x}/{y}.png")).toStdString(), "", ""});
    map.CreateOnHost(&host, MAP_PAGE_ID);
    ASSERT_TRUE(WaitFor([&] { return map.IsScriptReady(); }));
    ASSERT_TRUE(map.ShowView(true));

    // The server is asked in plain http (not, say, a secure connection the engine made of the
    // address), and the page shows what it answered, from the address configured.
    ASSERT_TRUE(WaitFor([&] { return !tiles.Requests().empty(); }));
    ASSERT_TRUE(tiles.Requests().front().startsWith("GET /tiles/14/"))
        << "the first bytes the server received: " << tiles.Requests().front().left(16).toHex(' ').toStdString();
    const QString shown = QStringLiteral("Array.from(document.querySelectorAll('img.leaflet-tile-loaded'),"
                                         " function (tile) { return tile.src; })");
    ASSERT_TRUE(WaitFor([&] { return !RunScript(map, shown).toStringList().isEmpty(); }));
    for (const QString& src : RunScript(map, shown).toStringList())
        EXPECT_TRUE(src.startsWith(origin + QStringLiteral("/tiles/14/"))) << src.toStdString();
}

} // namespace
