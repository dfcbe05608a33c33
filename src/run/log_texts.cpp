/*
 * Turns the English lines of the diagnostic memo into the Chinese text shown in the log window and
 * written to the log file. Each known message kind pairs an anchored English pattern with a
 * Chinese template, and translated fills the template from the pattern's captures. readableLogLine
 * sorts a line by its shape: engine lines with a "#thread.level: " prefix, the add commands'
 * failure lines, the window's own lines, and FFmpeg's file descriptions. FFmpeg's lines keep their
 * words behind FFmpegLineMark. A line of no known shape comes back unchanged.
 */
#include "run/log_texts.h"

#include "list/failure_texts.h"

#include <QRegularExpression>
#include <vector>

namespace zemlo::run {

namespace {

struct Kind {
    QRegularExpression english; // anchored at both ends
    QString chinese;            // %1, %2, ... are the captures
};

// Wraps the pattern in ^ and $ so it must match the whole line, not just a part of it; the
// patterns are regular expressions, so the dots, parentheses and asterisks meant literally in them
// are escaped.
Kind kind(const char* english, const char* chinese)
{
    return Kind{QRegularExpression(QStringLiteral("^") + QString::fromUtf8(english) + QStringLiteral("$")),
                QString::fromUtf8(chinese)};
}

QString filled(const Kind& k, const QRegularExpressionMatch& match)
{
    QString text = k.chinese;
    // Replaces from the highest capture down: with ten captures, replacing %1 first would also
    // change the "%1" at the start of "%10".
    for (int i = match.lastCapturedIndex(); i >= 1; --i)
        text.replace(QStringLiteral("%") + QString::number(i), match.captured(i));
    return text;
}

// The engine's messages that a conversion writes, by kind.
const std::vector<Kind>& engineKinds()
{
    // clang-format off
    static const std::vector<Kind> kinds{
        kind(R"re(Picture size (\d+)x(\d+) adjusted to (\d+)x(\d+) for (.*)\.)re", "画面大小 %1×%2 为 %5 调整为 %3×%4。"),
        kind(R"re(Picture size "(.*)" is not understood; keeping the source's\.)re", "无法识别画面大小“%1”，保持源文件的大小。"),
        kind(R"re(Aspect ratio "(.*)" is not understood\.)re", "无法识别画面比例“%1”。"),
        kind(R"re(Encoder "(.*)" is provided by "(.*)" here\.)re", "编码器“%1”由“%2”代替。"),
        kind(R"re(Frame rate (\S+) is not available for (.*); using (\S+)\.)re", "%2 不支持帧率 %1，改用 %3。"),
        kind(R"re(Sample rate (\d+) Hz is not available for (.*); using (\d+) Hz\.)re", "%2 不支持采样率 %1 Hz，改用 %3 Hz。"),
        kind(R"re((\d+) channels are not available for (.*); using (\d+)\.)re", "%2 不支持 %1 个声道，改用 %3 个。"),
        kind(R"re(The (\S+) format holds no video; the picture is left out\.)re", "%1 格式不能容纳视频，已略去画面。"),
        kind(R"re(The (\S+) format holds no subtitles; subtitles left out: (.*)\.)re", "%1 格式不能容纳字幕，已略去字幕：%2。"),
        kind(R"re(The (\S+) format holds only text subtitles \((.*)\); subtitles left out: (.*)\.)re", "%1 格式只能容纳文字字幕（%2），已略去字幕：%3。"),
        kind(R"re(The (\S+) format holds one audio stream; the best of the (\d+) audio streams is kept\.)re", "%1 格式只能容纳一条音轨，保留了 %2 条中最好的一条。"),
        kind(R"re(The (\S+) format cannot hold (\S+) (\S+); using "(.*)" instead of "(.*)"\.)re", "%1 格式不能容纳 %2 %3，改用“%4”代替“%5”。"),
        kind(R"re(The (\S+) format cannot mark (\S+) video as "(.*)"; the tag is left out\.)re", "%1 格式不能把 %2 视频标记为“%3”，已略去标记。"),
        kind(R"re(Subtitle stream (\d+) \((.*)\) is converted to (\S+) for the (\S+) format\.)re", "字幕流 %1（%2）为 %4 格式转换为 %3。"),
        kind(R"re(Video preset "(.*)" does not apply to (.*)\.)re", "视频预设“%1”不适用于 %2。"),
        kind(R"re(Video tag "(.*)" is not a four-character code; ignored\.)re", "视频标记“%1”不是四个字符，已忽略。"),
        kind(R"re(Constant quality does not apply to (.*); it encodes at its bit rate\.)re", "恒定质量不适用于 %1，按比特率编码。"),
        kind(R"re(Encoding the video with (.*) on (.*)\.)re", "在 %2 上用 %1 编码视频。"),
        kind(R"re(This FFmpeg has no (.*) encoder; encoding with (.*)\.)re", "此 FFmpeg 没有 %1 编码器，改用 %2 编码。"),
        kind(R"re(No hardware encoder stands in for (.*); encoding in software\.)re", "没有可以代替 %1 的硬件编码器，改用软件编码。"),
        kind(R"re(Hardware encoding on (.*) failed \((.*)\); converting (.*) again with the software encoder\.)re",              "在 %1 上的硬件编码失败（%2），改用软件编码器重新转换 %3。"),
        kind(R"re(AMR-NB at (\d+) bit/s\.)re", "AMR-NB，%1 bit/s。"),
        kind(R"re(Cannot seek in "(.*)" \((.*)\); it is read from its beginning up to (.*)\.)re", "无法在“%1”中跳转（%2），从头读到 %3。"),
        kind(R"re(Audio stream (\d+) \((.*)\) of "(.*)" cannot be decoded and is left out\.)re", "“%3”的第 %1 条音轨（%2）无法解码，已略去。"),
        kind(R"re(A damaged subtitle of stream (\d+) was skipped: (.*))re", "流 %1 中一条损坏的字幕已跳过：%2"),
        kind(R"re(A subtitle of stream (\d+) could not be converted and was left out: (.*))re", "流 %1 中一条字幕无法转换，已略去：%2"),
        kind(R"re(Reading "(.*)" stopped early: (.*))re", "读取“%1”时提前结束：%2"),
        kind(R"re(The timestamps of stream (\d+) of "(.*)" jump by (-?\d+) s; the stream is continued without the gap\.)re",              "“%2”中流 %1 的时间戳跳跃了 %3 秒，已去掉这段空隙继续。"),
        kind(R"re(A damaged packet at stream (\d+) is decoded as far as possible\.)re", "流 %1 中有损坏的数据包，尽量解码。"),
        kind(R"re(A damaged packet of stream (\d+) was skipped: (.*))re", "流 %1 中一个损坏的数据包已跳过：%2"),
        kind(R"re(A damaged frame of stream (\d+) was skipped: (.*))re", "流 %1 中一个损坏的画面已跳过：%2"),
        kind(R"re("(.*)" appeared during the conversion; the output is "(.*)"\.)re", "转换期间出现了“%1”，输出为“%2”。"),
        kind(R"re("(.*)" is a source, another output of this batch or a file that is not to be replaced; writing "(.*)" instead\.)re",              "“%1”是源文件、本批的另一个输出或不应替换的文件，改为写入“%2”。"),
        kind(R"re(The cover picture \((\S+)\) is left out: the (\S+) format keeps no such picture\.)re", "%2 格式不能保存这种封面图片（%1），已略去封面。"),
        kind(R"re(The picture is taller than wide, which (\S+) cannot mark; it goes between black bars in the (\d+)x(\d+) frame\.)re", "画面高大于宽，%1 无法标记这种比例；画面放在 %2×%3 的画框中，两侧加黑边。"),
        kind(R"re(The HDR picture \((\S+)\) is tone-mapped to BT\.709 for (\S+)\.)re", "HDR 画面（%1）为 %2 色调映射为 BT.709。"),
        kind(R"re(The HDR picture is encoded in software with (\S+) to keep it HDR\.)re", "为保留 HDR，画面改用 %1 软件编码。"),
        kind(R"re(The interlaced picture is made progressive: the disc's rate (\S+) is not the source's (\S+)\.)re", "隔行画面已转为逐行：光盘的帧率 %1 与源文件的 %2 不同。"),
        kind(R"re("(.*)" does not store its length; read to its end, it lasts (\S+) s\.)re", "“%1”没有记录时长；读到结尾，时长为 %2 秒。"),
        kind(R"re(The pictures of "(.*)" are interlaced \(top field first\), though the stream does not say so\.)re", "“%1”的画面是隔行的（顶场优先），虽然视频流没有标明。"),
        kind(R"re(The pictures of "(.*)" are interlaced \(bottom field first\), though the stream does not say so\.)re", "“%1”的画面是隔行的（底场优先），虽然视频流没有标明。"),
        kind(R"re(A packet of stream (\d+) of "(.*)" is to be shown (-?\d+) s from its decoding time; that time is left out\.)re", "“%2”中流 %1 的一个数据包的显示时间与解码时间相差 %3 秒，已弃用该显示时间。"),
        kind(R"re(Cannot give the worker idle priority \(error (\d+)\)\.)re", "无法把转换线程设为空闲优先级（错误 %1）。"),
        kind(R"re(Cannot set the worker's priority to nice (-?\d+)\.)re", "无法把转换线程的优先级设为 nice %1。"),
    };
    // clang-format on
    return kinds;
}

// Lines the window itself writes to the memo.
const std::vector<Kind>& windowKinds()
{
    // clang-format off
    static const std::vector<Kind> kinds{
        kind(R"re(\*\*\*Can do convert\.)re", "***可以转换。"),
        kind(R"re(\*\*\*Saved list (.*) unreadable \((.*)\); kept as (.*))re", "***保存的列表 %1 无法读取（%2），已另存为 %3"),
        kind(R"re(\*\*\*Cannot save the list to (.*): (.*))re", "***无法把列表保存到 %1：%2"),
        kind(R"re(duration: ([\d.]+), frame size: (\d+)x(\d+))re", "预览：时长 %1 秒，画面大小 %2×%3"),
        kind(R"re(Play)re", "预览：播放"),
        kind(R"re(Pause)re", "预览：暂停"),
        kind(R"re(Resume)re", "预览：继续"),
        kind(R"re(Step)re", "预览：单帧"),
        kind(R"re(Stop)re", "预览：停止"),
        kind(R"re(End)re", "预览：播放结束"),
        kind(R"re(Cannot use the FFmpeg libraries: (.*)\.)re", "无法使用 FFmpeg 库：%1。"),
    };
    // clang-format on
    return kinds;
}

// Tries the kinds in list order and stops at the first whose pattern matches the whole line, so an
// earlier kind wins where two could match; when nothing matches, `chinese` is left as it was and
// false is returned.
bool translated(const std::vector<Kind>& kinds, const QString& english, QString* chinese)
{
    for (const Kind& k : kinds) {
        const QRegularExpressionMatch match = k.english.match(english);
        if (match.hasMatch()) {
            *chinese = filled(k, match);
            return true;
        }
    }
    return false;
}

// True when any character lies in the CJK Unified Ideographs block, U+4E00..U+9FFF; characters
// beyond the Basic Multilingual Plane arrive as surrogate halves and never count.
bool isChinese(const QString& line)
{
    for (QChar c : line)
        if (c.unicode() >= 0x4e00 && c.unicode() <= 0x9fff)
            return true;
    return false;
}

// A failure: its Chinese reason, with the engine's words for whoever reads the log for support.
QString failure(const QString& english)
{
    // Three outcomes: an empty message gives the general reason alone; a non-empty message whose
    // reason equals the general one gives the message alone; any other message gives its reason
    // followed by the message in full-width parentheses.
    const QString reason = list::failureReason(english.toStdString());
    // A message of a kind not known here says more than the general "something went wrong".
    if (english.isEmpty() || reason == list::failureReason({}))
        return english.isEmpty() ? reason : english;
    return reason + QStringLiteral("（") + english + QStringLiteral("）");
}

// "Task N failed: X" becomes a failure line built by failure(), and "Task N: X" keeps the task
// number and translates X where it can. A line without the task prefix is translated, or comes
// back empty, which tells the caller to mark it as FFmpeg's.
QString engineMessage(const QString& message)
{
    // Captures: 1 is the task number, 2 is " failed" or nothing, 3 is the message itself.
    static const QRegularExpression task(QStringLiteral("^Task (\\d+)( failed)?: (.*)$"));
    const QRegularExpressionMatch m = task.match(message);
    QString text;
    if (!m.hasMatch())
        return translated(engineKinds(), message, &text) ? text : QString();
    const QString said = m.captured(3);
    // Example: "Task 4 failed: X" gives "任务 4 失败：" followed by failure("X").
    if (!m.captured(2).isEmpty())
        return QStringLiteral("任务 %1 失败：%2").arg(m.captured(1), failure(said));
    if (!translated(engineKinds(), said, &text))
        text = said; // a kind not known here: the engine's words are better than none
    return QStringLiteral("任务 %1：%2").arg(m.captured(1), text);
}

} // namespace

// Lines that are blank or already hold Chinese pass unchanged, so a line already in Chinese is
// never run through the English patterns.
QString readableLogLine(const QString& line)
{
    if (line.trimmed().isEmpty() || isChinese(line))
        return line;

    // "#" thread "." level ": " message: the engine's, or FFmpeg's own.
    static const QRegularExpression logged(QStringLiteral("^(#\\d+\\.\\d: )(.*)$"));
    // The prefix in capture 1 stays in front of the result. Example: "#2.1: Task 4: Encoding the
    // video with libx264 on CPU." becomes "#2.1: 任务 4：在 CPU 上用 libx264 编码视频。", while a message
    // that engineMessage cannot place becomes "#2.1: [FFmpeg] " followed by the message.
    if (const QRegularExpressionMatch m = logged.match(line); m.hasMatch()) {
        const QString text = engineMessage(m.captured(2));
        return m.captured(1) + (text.isEmpty() ? QString::fromLatin1(FFmpegLineMark) + m.captured(2) : text);
    }

    // The three failure kinds of the add commands; the part after ": " goes through failure(),
    // just like an engine task failure.
    static const QRegularExpression addFailed(
        QStringLiteral("^\\*\\*\\*(File load error|File open error|Cannot do convert, error): (.*)$"));
    if (const QRegularExpressionMatch m = addFailed.match(line); m.hasMatch()) {
        // A capture other than the first two alternatives can only be the third, "Cannot do
        // convert, error".
        const QString what = m.captured(1) == QLatin1String("File load error")   ? QStringLiteral("文件读取失败")
                             : m.captured(1) == QLatin1String("File open error") ? QStringLiteral("文件打开失败")
                                                                                 : QStringLiteral("无法转换");
        return QStringLiteral("***%1：%2").arg(what, failure(m.captured(2)));
    }
    QString text;
    // Tried only after the two prefixed shapes; window kinds match whole lines, so "Play" matches
    // but "Play again" does not.
    if (translated(windowKinds(), line, &text))
        return text;
    // FFmpeg's description of a file: "Input #0, ...", then its details indented.
    static const QRegularExpression described(QStringLiteral("^(Input #\\d|Output #\\d|\\s)"));
    // An indented line is taken as part of FFmpeg's description of a file; blank lines never get
    // this far, having returned at the top.
    if (described.match(line).hasMatch())
        return QString::fromLatin1(FFmpegLineMark) + line;
    // Anything else, such as an English line of an unknown kind, stays in English rather than
    // being dropped.
    return line;
}

} // namespace zemlo::run
