#include "media/hardware_encoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace zemlo::media {

namespace {

HardwareEncoding withEncoders(HardwareEncoding found, const EncoderLookup& hasEncoder)
{
    for (const char* name : {"h264_vaapi", "hevc_vaapi"}) {
        if (hasEncoder(name))
            found.encoders.emplace_back(name);
    }
    if (found.device.empty())
        found.absence = HardwareAbsence::NoRenderNode;
    else if (found.encoders.empty())
        found.absence = HardwareAbsence::NoEncoder;
    else
        found.absence = HardwareAbsence::None;
    return found;
}

} // namespace

HardwareEncoding detectVaapi(const std::string& driFolder, const EncoderLookup& hasEncoder, const NodeOpener& opens)
{
    HardwareEncoding found;
    std::vector<std::string> nodes;
    std::error_code error;
    for (std::filesystem::directory_iterator it(driFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) == 0)
            nodes.push_back(it->path().string());
    }
    std::sort(nodes.begin(), nodes.end());
    for (const std::string& node : nodes) {
        if (opens(node)) {
            found.device = node;
            break;
        }
    }
    return withEncoders(std::move(found), hasEncoder);
}

namespace {

bool hasEncoder(const std::string& name)
{
    return avcodec_find_encoder_by_name(name.c_str()) != nullptr;
}

bool opensForWriting(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

HardwareEncoding detectVaapi()
{
    return detectVaapi("/dev/dri", hasEncoder, opensForWriting);
}

HardwareEncoding detectVaapiNode(const std::string& node)
{
    HardwareEncoding found;
    if (opensForWriting(node))
        found.device = node;
    return withEncoders(std::move(found), hasEncoder);
}

} // namespace zemlo::media
