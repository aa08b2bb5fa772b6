// What the fuzz harnesses share: one scratch directory per process (under
// $TMPDIR, as the tests'), made on first use and removed at exit, and
// whole-file writes into it.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../support/scratchdir.h"

namespace fuzzhome {

class Scratch {
public:
    Scratch() : dir_(qvtest::MakeScratchDir("qvfuzz")) {
        if (dir_.empty()) std::abort();
    }
    ~Scratch() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::string& path() const { return dir_; }

private:
    std::string dir_;
};

inline const std::string& Dir() {
    static Scratch scratch;
    return scratch.path();
}

// Writes bytes to dir/rel, making the directories on the way.
inline void Write(const std::string& rel, const std::string& bytes) {
    std::filesystem::path p = std::filesystem::path(Dir()) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

}  // namespace fuzzhome
