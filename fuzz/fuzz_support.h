#pragma once
// Shared by the fuzz targets: each input becomes a real file, because every entry point under test
// takes a path.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

namespace zemlo::fuzz {

// A private folder for one process, removed at exit. Inputs are written into it one at a time.
const std::filesystem::path& scratchDir();

// Writes the bytes to scratchDir()/name, replacing what was there, and returns the path.
std::filesystem::path writeInput(const std::string& name, const uint8_t* data, size_t size);

// Removes everything in scratchDir().
void clearScratch();

} // namespace zemlo::fuzz
