#pragma once
// The progress of a running file as one line of text:
//   [2/9] clip.mp4  43%  3.1× real time  ETA 00:01:12

#include <cstdint>
#include <string>

namespace zemlo::cli {

struct FileProgress {
    int position = 0;          // of the file in the run, from 1
    int total = 0;             // files in the run
    std::string name;          // as shown: the file name without its folder
    int64_t doneUs = 0;        // media time converted
    int64_t totalUs = 0;       // media time of the source; 0 or less when unknown
    double elapsedSeconds = 0; // since the file began
};

std::string progressLine(const FileProgress& p);

// "00:01:12"; hours grow past two digits when needed.
std::string clockText(double seconds);

} // namespace zemlo::cli
