#include "channel/medium_path.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

char FoldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool EqualNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldAscii(a[i]) != FoldAscii(b[i]))
            return false;
    return true;
}

namespace {

bool EndsWithNoCase(std::string_view name, std::string_view tail)
{
    return name.size() >= tail.size() && EqualNoCase(name.substr(name.size() - tail.size()), tail);
}

// The entry of dir whose name equals `name` without regard to case; see the header for ties.
bool FindEntry(const std::string& dir, std::string_view name, std::string* found)
{
    std::error_code ec;
    fs::path exact = fs::path(dir) / std::string(name);
    if (fs::exists(fs::symlink_status(exact, ec)))
    {
        *found = std::string(name);
        return true;
    }
    bool any = false;
    fs::directory_iterator it(dir.empty() ? std::string("/") : dir, ec);
    if (ec)
        return false;
    for (fs::directory_iterator end; it != end; it.increment(ec))
    {
        if (ec)
            break;
        std::string entry = it->path().filename().string();
        if (EqualNoCase(entry, name) && (!any || entry < *found))
        {
            *found = entry;
            any = true;
        }
    }
    return any;
}

} // namespace

std::string TrimRootPath(std::string_view root)
{
    std::string r(root);
    while (r.size() > 1 && r.back() == '/')
        r.pop_back();
    return r;
}

bool ResolveMediumPath(const std::string& root, std::string_view relative, std::string* out)
{
    std::string path = TrimRootPath(root);
    size_t pos = 0;
    while (pos <= relative.size())
    {
        size_t slash = relative.find('/', pos);
        if (slash == std::string_view::npos)
            slash = relative.size();
        std::string_view part = relative.substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty())
            continue;
        std::string name;
        if (!FindEntry(path, part, &name))
            return false;
        path = (path == "/") ? "/" + name : path + "/" + name;
    }
    std::error_code ec;
    if (!fs::exists(path, ec))
        return false;
    *out = path;
    return true;
}

bool MediumDirExists(const std::string& root, std::string_view relative)
{
    std::string path;
    std::error_code ec;
    return ResolveMediumPath(root, relative, &path) && fs::is_directory(path, ec);
}

bool MediumFileExists(const std::string& root, std::string_view relative)
{
    std::string path;
    std::error_code ec;
    return ResolveMediumPath(root, relative, &path) && fs::is_regular_file(path, ec);
}

namespace {

std::vector<std::string> ListMediumEntries(const std::string& dir, std::string_view extension, bool files)
{
    std::vector<std::string> result;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return result;
    for (fs::directory_iterator end; it != end; it.increment(ec))
    {
        if (ec)
            break;
        std::string name = it->path().filename().string();
        std::error_code ec2;
        if (name.size() > extension.size() && EndsWithNoCase(name, extension) && it->is_regular_file(ec2) == files)
            result.push_back(it->path().string());
    }
    std::sort(result.begin(), result.end());
    return result;
}

} // namespace

std::vector<std::string> ListMediumFiles(const std::string& dir, std::string_view extension)
{
    return ListMediumEntries(dir, extension, true);
}

std::vector<std::string> ListMediumNonFiles(const std::string& dir, std::string_view extension)
{
    return ListMediumEntries(dir, extension, false);
}

bool FindSiblingWithExtension(const std::string& path, std::string_view newExtension, std::string* out)
{
    fs::path p(path);
    std::string name = p.filename().string();
    if (name.size() < 4)
        return false;
    std::string wanted = name.substr(0, name.size() - 4) + std::string(newExtension);
    std::string dir = p.parent_path().string();
    std::string found;
    if (!FindEntry(dir, wanted, &found))
        return false;
    std::string full = (fs::path(dir) / found).string();
    std::error_code ec;
    if (!fs::is_regular_file(full, ec))
        return false;
    *out = full;
    return true;
}

std::string SiblingOf(const std::string& base, std::string_view extension)
{
    std::string out;
    if (!FindSiblingWithExtension(base + ".xxx", extension, &out))
        return std::string();
    return out;
}

std::string WithoutLast4(const std::string& path)
{
    return path.size() >= 4 ? path.substr(0, path.size() - 4) : std::string();
}
