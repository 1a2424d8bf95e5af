#include "tools/mediawriter/temp_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;

namespace mw {

namespace {

fs::path BaseFolder()
{
    std::error_code ec;
    if (const char* env = std::getenv("TMPDIR"); env && *env && fs::is_directory(env, ec))
        return env;
#ifdef MW_BUILD_TMPDIR
    fs::path build(MW_BUILD_TMPDIR);
    fs::create_directories(build, ec);
    if (fs::is_directory(build, ec))
        return build;
#endif
    return "/tmp";
}

} // namespace

TempDir::TempDir(std::string_view prefix)
{
    std::string name = (BaseFolder() / (std::string(prefix) + "-XXXXXX")).string();
    std::vector<char> buf(name.begin(), name.end());
    buf.push_back('\0');
    if (::mkdtemp(buf.data()) == nullptr) {
        m_error = "cannot create a folder from " + name + ": " + std::strerror(errno);
        return;
    }
    m_root = buf.data();
}

TempDir::~TempDir()
{
    if (m_root.empty())
        return;
    std::error_code ec;
    fs::remove_all(m_root, ec);
}

fs::path TempDir::Path(std::string_view rel) const
{
    if (m_root.empty())
        return {};
    fs::path r{std::string(rel)};
    if (r.is_absolute() || r.has_root_name())
        return {};
    for (const auto& part : r)
        if (part == "..")
            return {};
    return m_root / r;
}

bool TempDir::MakeDir(std::string_view rel) const
{
    fs::path p = Path(rel);
    if (p.empty())
        return false;
    std::error_code ec;
    fs::create_directories(p, ec);
    return fs::is_directory(p, ec);
}

bool TempDir::WriteFile(std::string_view rel, const void* data, size_t size) const
{
    fs::path p = Path(rel);
    if (p.empty() || !p.has_filename())
        return false;
    std::error_code ec;
    fs::create_directories(p.parent_path(), ec);
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f)
        return false;
    bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    ok = std::fclose(f) == 0 && ok;
    return ok;
}

bool TempDir::WriteFile(std::string_view rel, const std::vector<uint8_t>& bytes) const
{
    return WriteFile(rel, bytes.data(), bytes.size());
}

bool TempDir::WriteText(std::string_view rel, std::string_view text) const
{
    return WriteFile(rel, text.data(), text.size());
}

bool ReadWholeFile(const fs::path& path, std::vector<uint8_t>* out)
{
    out->clear();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace mw
