#pragma once
// Settings of an installation that are not the user's viewing state: where the network check
// looks. They live in lumetra.conf beside qelt.ini (an INI file edited by hand); every key is
// optional and a value that cannot be used keeps the default.
//
//   [network]
//   probe_host=www.example.com   server asked by the start-up network check
//   probe_port=80

#include <QString>

#include <cstdint>
#include <string>

struct CProgramConfig {
    std::string m_probeHost = "www.example.com";
    uint16_t m_probePort = 80;
};

// <configuration folder>/lumetra.conf.
QString ProgramConfigPath();
// Reads the file at path into a configuration that starts from the defaults; a missing file
// gives the defaults.
CProgramConfig ReadProgramConfig(const QString& path);
// The configuration of this installation, read once.
const CProgramConfig& ProgramConfig();
