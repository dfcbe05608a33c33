/*
 * Turns an English engine failure message into a Chinese sentence. kindText walks kKinds in order
 * and returns the first entry whose pattern fits, falling back to a general sentence. A pattern
 * fits as a prefix, or anywhere in the message when it begins with '~'. failureText puts the
 * output's file name in place of %o and wraps the reason with the source's file name, while
 * failureReason drops the placeholder.
 */
#include "list/failure_texts.h"

#include <QFileInfo>
#include <string_view>

namespace zemlo::list {

namespace {

struct Kind {
    const char* starts; // the engine message starts with this, or holds it when it begins with '~'
    const char* says;
};

// The engine's failure messages by kind; the first that fits wins.
// clang-format off
const Kind kKinds[] = {
    {"File not found",                         "源文件已不存在"},
    {"Not a file but a folder",                "源文件是一个文件夹"},
    {"Not a regular file",                     "源文件不是普通文件"},
    {"File is empty",                          "源文件是空的（0 字节）"},
    {"File is damaged or truncated",           "源文件已损坏或不完整"},
    {"Not a media file",                       "源文件不是可以识别的视频或音频文件"},
    {"Cannot open the source file",            "源文件无法打开，可能已损坏或不是可以识别的视频或音频文件"},
    {"Cannot read the streams of",             "无法读取源文件中的音视频流，文件可能已损坏"},
    {"Cannot read",                            "源文件无法读取"},
    {"Nothing could be decoded from",          "源文件中没有能解码的内容，文件可能已损坏"},
    {"No audio or video stream",               "源文件中没有视频或音频"},
    {"~has no stream the output can take",     "源文件中没有这种输出格式能用的视频或音频"},
    {"Nothing to convert",                     "源文件中没有这种输出格式能用的视频或音频"},
    {"No decoder for",                         "缺少源文件所用编码的解码器"},
    {"Cannot open the video encoder",          "无法使用所选的视频编码器，请换一个视频选项或输出格式"},
    {"Cannot open the audio encoder",          "无法使用所选的音频编码器，请换一个音频选项或输出格式"},
    {"Encoding with",                          "编码时出错"},
    {"The output folder does not exist",       "输出目录不存在"},
    {"Cannot write to the output folder",      "无法写入输出目录（没有写入权限？）"},
    {"Cannot write to the folder",             "无法写入输出目录（没有写入权限？）"},
    {"Cannot create a temporary file",         "无法在输出目录中创建临时文件（没有写入权限或磁盘已满？）"},
    {"Cannot write",                           "无法写入输出文件（磁盘已满或没有写入权限？）"},
    {"The output file is the source file itself", "输出文件与源文件是同一个文件"},
    {"Filtering",                              "处理画面或声音时出错"},
    {"Cannot set up the filters",              "处理画面或声音时出错"},
    {"~encoder is available",                  "没有可用于这种输出格式的编码器"},
    {"~format cannot hold",                    "这种输出格式不能容纳源文件中的视频或音频"},
    {"~encoder \"",                           "无法使用所选的编码器，请换一个选项或输出格式"},
    {"No output",                              "无法确定输出文件 %o 的格式"},
    {"Unknown output format",                  "无法确定输出文件 %o 的格式"},
    {"Unknown input format",                   "无法识别源文件的格式"},
    {"Cannot open",                            "源文件无法打开"},
};
// clang-format on

bool fits(const Kind& kind, const std::string& message)
{
    // Each pattern must be non-empty, since front() is read without a check.
    const std::string_view starts(kind.starts);
    if (starts.front() == '~')
        return message.find(starts.substr(1)) != std::string::npos;
    // rfind from position 0 can only match at the start, so this is a prefix test: "Cannot write
    // to the folder D:\\out" fits "Cannot write to the folder".
    return message.rfind(starts, 0) == 0;
}

const char* kindText(const std::string& message)
{
    // First fit wins, so a longer pattern must stay above a shorter one it starts with, as "Cannot
    // read the streams of" sits above "Cannot read" and "Cannot open the source file" above
    // "Cannot open".
    for (const Kind& kind : kKinds)
        if (fits(kind, message))
            return kind.says;
    // Any message no entry fits, including an empty one, gets this general sentence.
    return "转换过程中出错";
}

} // namespace

QString failureReason(const std::string& engineMessage)
{
    QString says = QString::fromUtf8(kindText(engineMessage));
    // Without an output name, the placeholder goes together with the space in front of it.
    says.replace(QStringLiteral(" %o"), QString());
    return says;
}

QString failureText(const std::string& source, const std::string& engineMessage, const std::string& output)
{
    const QString name = QFileInfo(QString::fromStdString(source)).fileName();
    QString says = QString::fromUtf8(kindText(engineMessage));
    // With no output given, fileName is empty and %o is simply removed.
    says.replace(QStringLiteral("%o"), QFileInfo(QString::fromStdString(output)).fileName());
    // The two-string arg fills %1 and %2 in one pass, so a '%' inside the file name is not read
    // again as a placeholder.
    return QStringLiteral("无法转换文件 %1：%2。").arg(name, says);
}

} // namespace zemlo::list
