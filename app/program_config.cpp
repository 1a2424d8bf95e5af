#include "app/program_config.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QUrl>
#include <QStandardPaths>

#include <utility>

namespace {

// An http or https address with a host: nothing else is handed to the browser or the map page.
bool IsWebAddress(const QString& text)
{
    const QUrl url(text);
    const bool web = url.scheme() == QStringLiteral("https") || url.scheme() == QStringLiteral("http");
    return web && !url.host().isEmpty() && text.size() <= 2000;
}

} // namespace

QString ProgramConfigPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/lumetra.conf");
}

CProgramConfig ReadProgramConfig(const QString& path)
{
    CProgramConfig config;
    if (!QFileInfo(path).isFile())
        return config;
    const QSettings file(path, QSettings::IniFormat);
    const QString host = file.value(QStringLiteral("network/probe_host")).toString().trimmed();
    // A host name or address only: nothing that could be taken as a URL or an option.
    if (!host.isEmpty() && host.size() <= 253
        && !host.contains(QRegularExpression(QStringLiteral("[^A-Za-z0-9.:\\-\\[\\]]"))))
        config.m_probeHost = host.toStdString();
    bool ok = false;
    const uint port = file.value(QStringLiteral("network/probe_port")).toUInt(&ok);
    if (ok && port >= 1 && port <= 65535)
        config.m_probePort = static_cast<uint16_t>(port);

    // The tile address: an http or https template with a host and the three tile coordinates.
    const QString tiles = file.value(QStringLiteral("map/tile_url")).toString().trimmed();
    if (IsWebAddress(tiles) && tiles.contains(QStringLiteral("{z}")) && tiles.contains(QStringLiteral("{x}")) &&
        tiles.contains(QStringLiteral("{y}")) && tiles.toStdString() != config.m_mapTileUrl) {
        // Another service: OpenStreetMap's name and pages are not its own.
        config.m_mapTileUrl = tiles.toStdString();
        config.m_mapService = {QUrl(tiles).host().toStdString(), {}, {}};
    }
    const QString tileKey = file.value(QStringLiteral("map/tile_key")).toString().trimmed();
    if (tileKey.size() <= 500)
        config.m_mapTileKey = tileKey.toStdString();
    if (file.contains(QStringLiteral("map/attribution"))) {
        const QString credit = file.value(QStringLiteral("map/attribution")).toString().trimmed();
        if (credit.size() <= 500)
            config.m_mapAttribution = credit.toStdString();
    }

    const QString name = file.value(QStringLiteral("map/service_name")).toString().trimmed();
    if (!name.isEmpty() && name.size() <= 100 && !name.contains(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]"))))
        config.m_mapService.m_name = name.toStdString();
    for (auto [key, value] : {std::pair{"map/terms_url", &config.m_mapService.m_termsUrl},
                              std::pair{"map/privacy_url", &config.m_mapService.m_privacyUrl}}) {
        const QString page = file.value(QString::fromLatin1(key)).toString().trimmed();
        if (IsWebAddress(page))
            *value = page.toStdString();
    }

    // Only the low 16 bits take part in the scramble; decimal or 0x-hexadecimal values.
    for (auto [key, value] : {std::pair{"password/multiplier", &config.m_passwordMultiplier},
                              std::pair{"password/addend", &config.m_passwordAddend}}) {
        const QString text = file.value(QString::fromLatin1(key)).toString().trimmed();
        const uint number = text.toUInt(&ok, 0);
        if (!text.isEmpty() && ok && number <= 0xFFFF)
            *value = number;
    }
    return config;
}

const CProgramConfig& ProgramConfig()
{
    static const CProgramConfig config = ReadProgramConfig(ProgramConfigPath());
    return config;
}
