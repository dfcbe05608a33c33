#pragma once
// Whether video can be encoded on a graphics device: VAAPI (a render node that opens), NVENC (a
// CUDA device that opens) or QSV (a Quick Sync session that opens), each with its FFmpeg encoder
// for H.264 or H.265. The look-ups are parameters so that the decision can be checked on
// machines without a graphics device.

#include <functional>
#include <string>
#include <vector>

namespace zemlo::media {

enum class HardwareAbsence { None, NoRenderNode, NoEncoder, NoDevice };
enum class HardwareApi { Vaapi, Nvenc, Qsv };

struct HardwareEncoding {
    HardwareApi api = HardwareApi::Vaapi;
    // VAAPI: the first render node that opened. NVENC: the CUDA device's number. QSV: "hw" or the
    // render node its session runs on. Empty when none opened.
    std::string device;
    std::vector<std::string> encoders; // the encoders found, e.g. "h264_vaapi"
    HardwareAbsence absence = HardwareAbsence::NoRenderNode;
    bool available() const { return absence == HardwareAbsence::None; }
};

using EncoderLookup = std::function<bool(const std::string& name)>;
using NodeOpener = std::function<bool(const std::string& path)>;
using DeviceOpener = std::function<bool(HardwareApi api, const std::string& device)>;

// "vaapi", "nvenc", "qsv"
const char* HardwareApiWord(HardwareApi api);

// How a device travels in the output options' HardwareDevice: a VAAPI render node as it is, the
// others after their kind's word ("nvenc:0", "qsv:hw", "qsv:/dev/dri/renderD128").
std::string HardwareDeviceText(HardwareApi api, const std::string& device);
struct HardwareDeviceName {
    HardwareApi api = HardwareApi::Vaapi;
    std::string device;
};
HardwareDeviceName ParseHardwareDevice(const std::string& text);
// The encoders that stand in for libx264 and libx265 on `api`.
std::vector<std::string> HardwareEncoderNames(HardwareApi api);

// Looks for renderD* entries in `driFolder` (in name order) and the VAAPI encoders.
HardwareEncoding detectVaapi(const std::string& driFolder, const EncoderLookup& hasEncoder, const NodeOpener& opens);

// The machine's own: /dev/dri, this FFmpeg's encoders, and opening the node for reading and writing.
HardwareEncoding detectVaapi();
// The same for one render node named by the user.
HardwareEncoding detectVaapiNode(const std::string& node);

// NVENC or QSV: the encoders and the device, `device` (empty: the first one) opened with `opens`.
HardwareEncoding detectDeviceApi(HardwareApi api, const std::string& device, const EncoderLookup& hasEncoder,
                                 const DeviceOpener& opens);
// The same with this FFmpeg's encoders and av_hwdevice_ctx_create.
HardwareEncoding detectDeviceApi(HardwareApi api, const std::string& device = {});

// Opens the device as an encoder would (FFmpeg's hardware device context) and closes it again.
bool opensHardwareDevice(HardwareApi api, const std::string& device);

} // namespace zemlo::media
