/*
 * Decides whether video can be encoded on a graphics device by pairing FFmpeg encoder names with a
 * device that opens. detectVaapi lists render nodes and keeps the first that opens.
 * detectDeviceApi looks for NVENC or QSV encoders first and only then opens a device. withEncoders
 * fills the encoder list and derives absence from what was found. The overloads without look-up
 * arguments bind the real ones: avcodec_find_encoder_by_name, opening the node for reading and
 * writing, and av_hwdevice_ctx_create.
 */
#include "media/hardware_encoding.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/dict.h>
#include <libavutil/hwcontext.h>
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
    for (const std::string& name : HardwareEncoderNames(found.api)) {
        if (hasEncoder(name))
            found.encoders.push_back(name);
    }
    // A missing device is reported before a missing encoder. For VAAPI it is called NoRenderNode.
    if (found.device.empty())
        found.absence = found.api == HardwareApi::Vaapi ? HardwareAbsence::NoRenderNode : HardwareAbsence::NoDevice;
    else if (found.encoders.empty())
        found.absence = HardwareAbsence::NoEncoder;
    else
        found.absence = HardwareAbsence::None;
    return found;
}

} // namespace

const char* HardwareApiWord(HardwareApi api)
{
    switch (api) {
    case HardwareApi::Nvenc: return "nvenc";
    case HardwareApi::Qsv: return "qsv";
    // Vaapi, and any value outside the enum, falls through to "vaapi".
    case HardwareApi::Vaapi: break;
    }
    return "vaapi";
}

std::string HardwareDeviceText(HardwareApi api, const std::string& device)
{
    // An empty device stays empty for every api, so no bare "nvenc:" is produced.
    if (api == HardwareApi::Vaapi || device.empty())
        return device;
    return std::string(HardwareApiWord(api)) + ":" + device;
}

HardwareDeviceName ParseHardwareDevice(const std::string& text)
{
    // Text without either prefix is taken as a VAAPI node. Example: "qsv:hw" becomes Qsv with
    // "hw", while "/dev/dri/renderD128" becomes Vaapi, unchanged.
    for (const HardwareApi api : {HardwareApi::Nvenc, HardwareApi::Qsv}) {
        const std::string prefix = std::string(HardwareApiWord(api)) + ":";
        if (text.rfind(prefix, 0) == 0)
            return {api, text.substr(prefix.size())};
    }
    return {HardwareApi::Vaapi, text};
}

std::vector<std::string> HardwareEncoderNames(HardwareApi api)
{
    const std::string suffix = std::string("_") + HardwareApiWord(api);
    // Example: Nvenc gives "h264_nvenc" and "hevc_nvenc".
    return {"h264" + suffix, "hevc" + suffix};
}

HardwareEncoding detectDeviceApi(HardwareApi api, const std::string& device, const EncoderLookup& hasEncoder,
                                 const DeviceOpener& opens)
{
    HardwareEncoding found;
    found.api = api;
    // A device is tried only for an encoder that could use it: opening CUDA or a QSV session
    // loads the vendor's runtime.
    found = withEncoders(std::move(found), hasEncoder);
    // withEncoders has already set NoDevice, because device is still empty. This line corrects
    // that to NoEncoder.
    if (found.encoders.empty()) {
        found.absence = HardwareAbsence::NoEncoder;
        return found;
    }
    // With no device named, CUDA is asked for device "0" and QSV for "hw".
    const std::string wanted = !device.empty() ? device : api == HardwareApi::Nvenc ? std::string("0") : std::string("hw");
    if (opens(api, wanted)) {
        found.device = wanted;
        found.absence = HardwareAbsence::None;
    } else {
        found.absence = HardwareAbsence::NoDevice;
    }
    return found;
}

bool opensHardwareDevice(HardwareApi api, const std::string& device)
{
    AVHWDeviceType type = AV_HWDEVICE_TYPE_VAAPI;
    std::string name = device;
    AVDictionary* options = nullptr;
    if (api == HardwareApi::Nvenc) {
        type = AV_HWDEVICE_TYPE_CUDA;
    } else if (api == HardwareApi::Qsv) {
        type = AV_HWDEVICE_TYPE_QSV;
        // A render node is the session's child device; the name itself picks the implementation.
        if (!device.empty() && device.front() == '/') {
            av_dict_set(&options, "child_device", device.c_str(), 0);
            name = "hw";
        }
    }
    AVBufferRef* context = nullptr;
    // An empty name passes nullptr, which leaves the choice of device to FFmpeg.
    const int ret = av_hwdevice_ctx_create(&context, type, name.empty() ? nullptr : name.c_str(), options, 0);
    // The options and the context are released whether or not the creation succeeded; only the
    // return code is kept.
    av_dict_free(&options);
    av_buffer_unref(&context);
    return ret >= 0;
}

HardwareEncoding detectVaapi(const std::string& driFolder, const EncoderLookup& hasEncoder, const NodeOpener& opens)
{
    HardwareEncoding found;
    std::vector<std::string> nodes;
    std::error_code error;
    // The error_code overloads make a missing or unreadable folder yield no nodes instead of
    // throwing. Listing stops at the first error.
    for (std::filesystem::directory_iterator it(driFolder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.rfind("renderD", 0) == 0)
            nodes.push_back(it->path().string());
    }
    // Directory order is unspecified, so the nodes are sorted to make "first" mean the same on
    // every run: renderD128 before renderD129.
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
    // The node must open for reading and writing, as detectVaapi's header asks. O_CLOEXEC keeps
    // the probe descriptor out of child processes.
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

HardwareEncoding detectDeviceApi(HardwareApi api, const std::string& device)
{
    return detectDeviceApi(api, device, hasEncoder, opensHardwareDevice);
}

HardwareEncoding detectVaapiNode(const std::string& node)
{
    HardwareEncoding found;
    if (opensForWriting(node))
        found.device = node;
    return withEncoders(std::move(found), hasEncoder);
}

} // namespace zemlo::media
