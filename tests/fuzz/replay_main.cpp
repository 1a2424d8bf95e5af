// Runs a fuzz target over every file of its seed folders, outside libFuzzer, so the normal
// sanitizer build exercises the same entry point on known inputs. A target with writer-made seeds
// (DidoFuzzWriteSeeds, fuzz_media.h) writes them into a folder of its own first, replayed as well.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) void DidoFuzzWriteSeeds(const char* folder);

int main(int argc, char** argv)
{
    std::vector<std::string> folders(argv + 1, argv + argc);
    std::string own;
    if (DidoFuzzWriteSeeds != nullptr) {
        const char* tmp = std::getenv("TMPDIR");
        own = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/dido-replay-seeds-" + std::to_string(getpid());
        std::error_code ec;
        std::filesystem::create_directories(own, ec);
        DidoFuzzWriteSeeds(own.c_str());
        folders.push_back(own);
    }
    size_t runs = 0;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder, ec))
            continue;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
            if (!entry.is_regular_file())
                continue;
            std::ifstream in(entry.path(), std::ios::binary);
            std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++runs;
        }
    }
    // The empty input and a few simple patterns always run, so a target without seeds is still exercised.
    for (size_t n : {0, 1, 256, 512, 4096}) {
        for (uint8_t fill : {0x00, 0xFF, 0x5A}) {
            std::vector<uint8_t> bytes(n, fill);
            LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
            ++runs;
        }
    }
    if (!own.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(own, ec);
    }
    std::printf("replayed %zu inputs\n", runs);
    return 0;
}
