#pragma once
// Where convert's files come from: the command line, a list file or standard input, folders
// walked with --recursive, and the share of them one of several runs takes with --shard K/N.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zemlo::cli {

// Names one a line (a final line may lack its newline), or each ended by a NUL; empty names are
// skipped. Lines keep every other byte: file names may hold spaces, tabs and "\r".
std::vector<std::string> splitNames(std::string_view text, bool nulSeparated);

// Reads splitNames of a file, or of standard input for "-". False with *error on a read failure.
bool readNames(const std::string& file, bool nulSeparated, std::vector<std::string>& names, std::string* error);

struct Input {
    std::string path;
    std::string problem; // why it cannot be converted, found before any conversion; empty if none
    std::string base;    // the folder it was found below (a kept tree starts there); empty: given by name
};

// The names in order; a folder becomes, with recursive, the files below it (sorted by path,
// hidden names and what is below them left out, links to folders not followed), and without it
// an input that fails with a hint. Below a folder, `outputFolder` is left out too: outputs that
// other runs of the same batch are writing there are no sources.
std::vector<Input> expandInputs(const std::vector<std::string>& names, bool recursive,
                                const std::string& outputFolder = {});

struct Shard {
    int index = 0; // from 0
    int count = 1;
};

// "K/N" with 0 <= K < N; nullopt with *error otherwise.
std::optional<Shard> parseShard(std::string_view text, std::string* error);

// Which of `count` shares a path belongs to. It depends on the path's bytes alone (after "./"
// and doubled slashes are removed), never on the machine, the list or the run: runs given the
// same names split them the same way.
int shareOf(const std::string& path, int count);

} // namespace zemlo::cli
