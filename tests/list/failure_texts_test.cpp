/*
 * Checks failureText, which turns an engine's English message into a Chinese sentence that names
 * the source's file name and gives a reason chosen by the kind of message.
 */
#include "list/failure_texts.h"

#include <gtest/gtest.h>

using zemlo::list::failureText;

// Every kind of failure the engine reports reads as Chinese in the window, with the file named.
TEST(FailureTexts, EveryEngineFailureKindReadsAsChineseNamingTheFile)
{
    // Each engine message mentions the path /v/a.avi or the output /out/a.xyz, but the expected
    // text uses only base names. Some messages of one kind share a reason, such as the two filter
    // failures, and any message not recognised gets a general reason.
    const struct {
        const char* engine;
        const char* says;
    } cases[] = {
        {"File not found: /v/a.avi", "源文件已不存在"},
        {"Not a file but a folder: /v/a.avi", "源文件是一个文件夹"},
        {"Not a regular file (a FIFO): /v/a.avi", "源文件不是普通文件"},
        {"File is empty (0 bytes): /v/a.avi", "源文件是空的（0 字节）"},
        {"File is damaged or truncated: /v/a.avi", "源文件已损坏或不完整"},
        {"Not a media file (format not recognised): /v/a.avi", "源文件不是可以识别的视频或音频文件"},
        {"Cannot open the source file \"/v/a.avi\": Permission denied",
         "源文件无法打开，可能已损坏或不是可以识别的视频或音频文件"},
        {"Cannot read the streams of \"/v/a.avi\": Invalid data", "无法读取源文件中的音视频流，文件可能已损坏"},
        {"Cannot read /v/a.avi: Input/output error", "源文件无法读取"},
        {"Nothing could be decoded from \"/v/a.avi\".", "源文件中没有能解码的内容，文件可能已损坏"},
        {"No audio or video stream in /v/a.avi", "源文件中没有视频或音频"},
        {"\"/v/a.avi\" has no stream the output can take.", "源文件中没有这种输出格式能用的视频或音频"},
        {"No decoder for the hevc video stream", "缺少源文件所用编码的解码器"},
        {"No video encoder is available for the avi format.", "没有可用于这种输出格式的编码器"},
        {"The video encoder \"libfoo\" is not available", "无法使用所选的编码器，请换一个选项或输出格式"},
        {"The mp3 format cannot hold video", "这种输出格式不能容纳源文件中的视频或音频"},
        {"Cannot open the video encoder \"mpeg4\" (320x240): Invalid argument",
         "无法使用所选的视频编码器，请换一个视频选项或输出格式"},
        {"Cannot open the audio encoder \"ac3\" (44100 Hz): Invalid argument",
         "无法使用所选的音频编码器，请换一个音频选项或输出格式"},
        {"Encoding with \"mpeg4\" failed: Invalid argument", "编码时出错"},
        {"The output folder does not exist: /out", "输出目录不存在"},
        {"Cannot write to the output folder /out", "无法写入输出目录（没有写入权限？）"},
        {"Cannot create a temporary file in the folder /out", "无法在输出目录中创建临时文件（没有写入权限或磁盘已满？）"},
        {"Cannot write the output: No space left on device", "无法写入输出文件（磁盘已满或没有写入权限？）"},
        {"The output file is the source file itself: /v/a.avi", "输出文件与源文件是同一个文件"},
        {"Filtering \"scale\" failed", "处理画面或声音时出错"},
        {"Cannot set up the filters: Invalid argument", "处理画面或声音时出错"},
        {"No output format is known for the file name \"/out/a.xyz\".", "无法确定输出文件 a.xyz 的格式"},
        {"Unknown input format \"foo\"", "无法识别源文件的格式"},
        {"something the engine never said before", "转换过程中出错"},
    };
    for (const auto& c : cases) {
        // The arguments are the source path, the engine's message and the output path; the
        // output's name is shown only for the unknown-output-format case.
        const QString text = failureText("/v/a.avi", c.engine, "/out/a.xyz");
        // Every result has the same frame: the source's base name a.avi, then the reason in place
        // of %1.
        EXPECT_EQ(text, QStringLiteral("无法转换文件 a.avi：%1。").arg(QString::fromUtf8(c.says))) << c.engine;
    }
}
