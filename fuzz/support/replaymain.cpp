// Feeds every file of a corpus directory to a fuzz target once, so that ctest replays the seeds and every crash
// input ever found under the sanitizers of the normal test build.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

std::vector<std::filesystem::path> corpusFiles(const std::filesystem::path& directory)
{
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> contentOf(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        fprintf(stderr, "usage: %s CORPUS_DIRECTORY\n", argv[0]);
        return 2;
    }
    std::error_code error;
    if (!std::filesystem::is_directory(argv[1], error)) {
        fprintf(stderr, "no corpus directory %s\n", argv[1]);
        return 2;
    }
    if (LLVMFuzzerInitialize)
        LLVMFuzzerInitialize(&argc, &argv);
    const std::vector<std::filesystem::path> files = corpusFiles(argv[1]);
    if (files.empty()) {
        fprintf(stderr, "corpus directory %s is empty\n", argv[1]);
        return 2;
    }
    for (const auto& file : files) {
        fprintf(stderr, "replaying %s\n", file.filename().string().c_str());
        // A copy of exactly the file's size, so that a read past the input is caught.
        const std::vector<uint8_t> content = contentOf(file);
        std::vector<uint8_t> exact(content);
        LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
    }
    fprintf(stderr, "%zu inputs replayed\n", files.size());
    return 0;
}
