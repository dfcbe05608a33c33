#pragma once
// Whether video can be encoded on a VAAPI device: a render node that opens and an FFmpeg VAAPI
// encoder for H.264 or H.265. The look-ups are parameters so that the decision can be checked
// on machines without a graphics device.

#include <functional>
#include <string>
#include <vector>

namespace zemlo::media {

enum class HardwareAbsence { None, NoRenderNode, NoEncoder };

struct HardwareEncoding {
    std::string device;                // the first render node that opened; empty when none did
    std::vector<std::string> encoders; // the VAAPI encoders found, e.g. "h264_vaapi"
    HardwareAbsence absence = HardwareAbsence::NoRenderNode;
    bool available() const { return absence == HardwareAbsence::None; }
};

using EncoderLookup = std::function<bool(const std::string& name)>;
using NodeOpener = std::function<bool(const std::string& path)>;

// Looks for renderD* entries in `driFolder` (in name order) and the VAAPI encoders.
HardwareEncoding detectVaapi(const std::string& driFolder, const EncoderLookup& hasEncoder, const NodeOpener& opens);

// The machine's own: /dev/dri, this FFmpeg's encoders, and opening the node for reading and writing.
HardwareEncoding detectVaapi();
// The same for one render node named by the user.
HardwareEncoding detectVaapiNode(const std::string& node);

} // namespace zemlo::media
