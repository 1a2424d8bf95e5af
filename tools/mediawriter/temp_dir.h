#pragma once
// A private scratch folder for one test: created unique on construction, removed with everything
// in it on destruction. The base is $TMPDIR when set, else the build folder's tmp/, else /tmp.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mw {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "dido");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // False when the folder could not be created (Error() says why).
    bool IsValid() const { return !m_root.empty(); }
    const std::string& Error() const { return m_error; }
    const std::filesystem::path& Root() const { return m_root; }

    // The absolute path of `rel` inside the folder. `rel` uses '/' and must stay inside the
    // folder: an absolute path or a ".." part gives an empty path.
    std::filesystem::path Path(std::string_view rel) const;

    // Creates the folder `rel` and its parents.
    bool MakeDir(std::string_view rel) const;
    // Writes a file at `rel` (replacing it), creating its parent folders.
    bool WriteFile(std::string_view rel, const void* data, size_t size) const;
    bool WriteFile(std::string_view rel, const std::vector<uint8_t>& bytes) const;
    bool WriteText(std::string_view rel, std::string_view text) const;

private:
    std::filesystem::path m_root;
    std::string m_error;
};

// Reads a whole file; false when it cannot be read.
bool ReadWholeFile(const std::filesystem::path& path, std::vector<uint8_t>* out);

} // namespace mw
