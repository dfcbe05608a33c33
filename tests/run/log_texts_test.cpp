/*
 * Checks readableLogLine against a table of memo lines and the text the log window should show.
 * The program's status, task and preview lines come out in Chinese, with the engine's English
 * cause kept in parentheses and any "#n.n:" prefix kept in front. Lines from FFmpeg, whether bare
 * or after such a prefix, get an [FFmpeg] mark. Task lines of an unknown kind keep their English
 * under the Chinese frame, while empty, already-Chinese or unclaimed lines pass through unchanged.
 */
#include "run/log_texts.h"

#include <gtest/gtest.h>

using zemlo::run::readableLogLine;

// The log window's lines: the program's own in Chinese, FFmpeg's marked and left as written,
// everything else untouched.
TEST(LogTexts, TheProgramsLinesReadInChineseAndFFmpegsAreMarked)
{
    // Both columns are UTF-8 byte strings, so the Chinese expectations compare directly with
    // toStdString().
    const struct {
        const char* memo;
        const char* shown;
    } cases[] = {
        {"***Can do convert.", "***可以转换。"},
        {"***File load error: File is empty", "***文件读取失败：源文件是空的（0 字节）（File is empty）"},
        {"***Cannot do convert, error: No audio or video stream in x.avi",
         "***无法转换：源文件中没有视频或音频（No audio or video stream in x.avi）"},
        {"#140.5: Task 0: Picture size 1279x719 adjusted to 1280x720 for mpeg4.",
         "#140.5: 任务 0：画面大小 1279×719 为 mpeg4 调整为 1280×720。"},
        {"#140.4: Task 2: Sample rate 44100 Hz is not available for libopencore_amrnb; using 8000 Hz.",
         "#140.4: 任务 2：libopencore_amrnb 不支持采样率 44100 Hz，改用 8000 Hz。"},
        {"#9.3: Task 1 failed: File is damaged or truncated: clip.mp4",
         "#9.3: 任务 1 失败：源文件已损坏或不完整（File is damaged or truncated: clip.mp4）"},
        {"#140.5: Task 1: The HDR picture (smpte2084) is tone-mapped to BT.709 for libx264.",
         "#140.5: 任务 1：HDR 画面（smpte2084）为 libx264 色调映射为 BT.709。"},
        {"#140.5: Task 0: The pictures of \"a b.mp4\" are interlaced (bottom field first), though the stream does not say so.",
         "#140.5: 任务 0：“a b.mp4”的画面是隔行的（底场优先），虽然视频流没有标明。"},
        // A kind of message not known here keeps the engine's words under a Chinese frame.
        {"#9.4: Task 3: Something new happened.", "#9.4: 任务 3：Something new happened."},
        {"#77.4: [mp4 @ 0x55d] Timestamps are unset in a packet for stream 0.",
         "#77.4: [FFmpeg] [mp4 @ 0x55d] Timestamps are unset in a packet for stream 0."},
        {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':", "[FFmpeg] Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'a.mp4':"},
        {"  Duration: 00:00:05.00, start: 0.000000", "[FFmpeg]   Duration: 00:00:05.00, start: 0.000000"},
        {"Pause", "预览：暂停"},
        {"duration: 5.00, frame size: 320x240", "预览：时长 5.00 秒，画面大小 320×240"},
        {"", ""},
        {"已经是中文", "已经是中文"},
        {"an English line nobody claims", "an English line nobody claims"},
    };
    // Streaming c.memo on failure names the input line that went wrong.
    for (const auto& c : cases)
        EXPECT_EQ(readableLogLine(QString::fromUtf8(c.memo)).toStdString(), c.shown) << c.memo;
}
