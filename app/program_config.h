#pragma once
// Settings of an installation that are not the user's viewing state: where the network check
// looks, where the map takes its tiles from, and the recorders' card password scramble. They
// live in lumetra.conf beside qelt.ini (an INI file edited by hand); every key is optional and a
// value that cannot be used keeps the default. The file is read once, at start.
//
//   [network]
//   probe_host=www.example.com   server asked by the start-up network check
//   probe_port=80
//   [map]
//   tile_url=https://tile.openstreetmap.org/{z}/{x}/{y}.png   http(s) address template of the tiles
//   tile_key=                    key of a tile service that wants one (written as {key} in tile_url)
//   attribution=...              credit line the tile service asks to show
//   service_name=OpenStreetMap   the tile service's name in the Information menu
//   terms_url=https://osmfoundation.org/wiki/Terms_of_Use      its terms of use
//   privacy_url=https://osmfoundation.org/wiki/Privacy_Policy  its privacy policy
//   (the last three are OpenStreetMap's while tile_url is; for another service the name is its
//   host and the pages are the ones given here, when any)
//
//   [password]
//   multiplier=5                 the recorder's scramble of a card password:
//   addend=3141                  stored = (password * multiplier + addend) mod 65536

#include "app/card_password.h"

#include <QString>

#include <cstdint>
#include <string>

// A map tile service's name and the addresses of its terms of use and privacy policy (empty:
// the page is not known).
struct CMapServicePages {
    std::string m_name = "OpenStreetMap";
    std::string m_termsUrl = "https://osmfoundation.org/wiki/Terms_of_Use";
    std::string m_privacyUrl = "https://osmfoundation.org/wiki/Privacy_Policy";
};

struct CProgramConfig {
    std::string m_probeHost = "www.example.com";
    uint16_t m_probePort = 80;
    std::string m_mapTileUrl = "https://tile.openstreetmap.org/{z}/{x}/{y}.png";
    std::string m_mapTileKey;
    std::string m_mapAttribution = "\u00a9 OpenStreetMap contributors";
    // The tile service whose pages the Information menu names and opens.
    CMapServicePages m_mapService;
    // The card password scramble of the recorders this installation reads (their own values;
    // a recorder family that uses others is set up here, not in the code).
    uint32_t m_passwordMultiplier = kDefaultPasswordMultiplier;
    uint32_t m_passwordAddend = kDefaultPasswordAddend;
};

// <configuration folder>/lumetra.conf.
QString ProgramConfigPath();
// Reads the file at path into a configuration that starts from the defaults; a missing file
// gives the defaults.
CProgramConfig ReadProgramConfig(const QString& path);
// The configuration of this installation, read once.
const CProgramConfig& ProgramConfig();
