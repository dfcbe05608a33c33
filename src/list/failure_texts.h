#pragma once
// What the window says when a conversion fails: the engine reports in English for its log and
// for zemlo-cli; the window names the file and says what went wrong in Chinese.

#include <QString>
#include <string>

namespace zemlo::list {

// "无法转换文件 clip.avi：源文件已损坏，或不是可以识别的视频或音频文件。" for the engine's message
// about `source`, whose output was to be `output`. A message of a kind not known here still gets
// a Chinese sentence.
QString failureText(const std::string& source, const std::string& engineMessage, const std::string& output = {});

// Only the Chinese reason, e.g. "源文件是空的（0 字节）".
QString failureReason(const std::string& engineMessage);

} // namespace zemlo::list
