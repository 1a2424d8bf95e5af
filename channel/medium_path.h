#pragma once
// Paths on a channel-folder medium. The recorder writes a FAT card that is read case-insensitively,
// so "CH1/normal" and "ch1/NORMAL" name the same folder; on Linux we look names up by comparing
// them without regard to ASCII case. Where several entries of one folder differ only in case, the
// exact spelling wins, else the byte-wise smallest name, so results never depend on the order in
// which the file system lists a folder.

#include <string>
#include <string_view>
#include <vector>

// True when a and b are the same name but for ASCII case.
bool EqualNoCase(std::string_view a, std::string_view b);

// Joins a root folder and a relative path of '/'-separated components and finds each component
// case-insensitively. True with the full path in *out when every component exists.
bool ResolveMediumPath(const std::string& root, std::string_view relative, std::string* out);

// True when root + relative resolves to a directory (or to a regular file).
bool MediumDirExists(const std::string& root, std::string_view relative);
bool MediumFileExists(const std::string& root, std::string_view relative);

// Full paths of the regular files directly in dir whose names end in `extension` (".vdd"),
// compared case-insensitively; sorted by byte-wise comparison of the whole path. Empty when the
// folder does not exist or cannot be read.
std::vector<std::string> ListMediumFiles(const std::string& dir, std::string_view extension);
// The same for the entries that are not regular files (folders, named pipes, devices, sockets,
// dangling links): the store skips them and says so.
std::vector<std::string> ListMediumNonFiles(const std::string& dir, std::string_view extension);

// The file in the same folder as `path` whose name is path's name with its last four characters
// replaced by `newExtension` (".vdx"), found case-insensitively. True with its full path in *out.
bool FindSiblingWithExtension(const std::string& path, std::string_view newExtension, std::string* out);

// The file named base + `extension` (".vdx") beside base, found case-insensitively; empty when
// there is none.
std::string SiblingOf(const std::string& base, std::string_view extension);

// The path without its last four characters (the extension, ".vdd"); empty when it is shorter.
std::string WithoutLast4(const std::string& path);

// Root folder as the store keeps it: without a trailing '/' (the file-system root stays "/").
std::string TrimRootPath(std::string_view root);
