/*
 * Builds the open dialogs' filter text by joining fixed UTF-8 pieces in array order, and turns any
 * text of that "description|patterns|" form into Qt name filters. Call openDialogFilterText first
 * and pass its result to qtNameFilters.
 */
#include "list/open_dialog_filter.h"

namespace zemlo::list {

QString openDialogFilterText()
{
    // The second entry is long enough to be kept as two pieces.
    static const char* const pieces[] = {
        "所有文件格式 (*.*)|*.*|",
        "支持的视频/音频文件格式|*.AVI;*.ASF;*.asx;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;"
        "*.DAT;*.OGM;*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.SWF;",
        "*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;*.OGG;*.RA;*.WV;*.TTA;*.AC3;*.DTS;*.DV;*.m4v;"
        "*.3g2;*.mkv;*.dv;*.yuv;*.h261;*.h264;*.mjpeg;*.dif;*.m4v;*.3gpp;*.3gp2;*.qt|",
        "支持的视频文件格式|*.AVI;*.ASF;*.asx;*.WMV;*.AVS;*.FLV;*.MKV;*.MOV;*.3GP;*.MP4;*.MPG;*.MPEG;*.DAT;*.OGM;"
        "*.VOB;*.RM;*.RMVB;*.TS;*.TP;*.IFO;*.NSV;*.SWF;*.WV;*.TTA;*.AC3;*.DTS;*.DV;*.m4v;*.3g2;*.mkv;*.dv;*.yuv;"
        "*.h261;*.h264;*.mjpeg;*.dif;*.m4v;*.3gpp;*.3gp2;*.qt|",
        "支持的音频文件格式|*.MP3;*.AAC;*.WAV;*.WMA;*.CDA;*.FLAC;*.M4A;*.MID;*.MKA;*.MP2;*.MPA;*.MPC;*.APE;*.OFR;"
        "*.OGG;*.RA;*.WV;*.TTA;*.AC3|",
        "AVI文件 (*.avi)|*.avi|",
        "Real视频文件格式 (*.rm;*.rmvb)|*.rm;*.rmvb|",
        "MP4视频格式 (*.mp4;*.m4v)|*.mp4;*.m4v|",
        "MPEG视频格式 (*.mpg;*.mpeg)|*.mpg;*.mpeg|",
        "DVD视频格式 (*.vob)|*.vob|",
        "VCD/SVCD视频格式 (*.dat;*.mpg)|*.dat;*.mpg|",
        "ASF微软视频格式 (*.asf)|*.asf|",
        "WMV微软视频格式 (*.wmv)|*.wmv|",
        "手机3GPP文件格式 (*.3gp;*.3gpp)|*.3gp;*.3gpp|",
        "手机3GPP2文件格式 (*.3g2;*.3gp2)|*.3g2;*.3gp2|",
        "Flash动画格式 (*.swf)|*.swf|",
        "Flash视频格式 (*.flv)|*.flv|",
        "MKV视频媒体格式 (*.mkv)|*.mkv|",
        "Quick Time视频文件格式 (*.mov;*.qt)|*.mov;*.qt|",
        "DV数字视频文件格式 (*.dv;*.dif)|*.dv;*.dif|",
        "Raw h261类型文件 (*.h261)|*.h261|",
        "Raw h264类型文件 (*.h264)|*.h264|",
        "YUV类型文件 (*.yuv)|*.yuv|",
        "GIF图片动画格式 (*.gif)|*.gif|",
        "MJPEG视频格式(*.mjpg;*.mjpeg)|*.mjpg;*.mjpeg|",
        "TS视频格式 (*.ts)|*.ts|",
        "WMV高清HD视频格式 (*.xwmv)|*.xwmv|",
        "微软数字视频格式( *.dvr-ms)|*.dvr-ms|",
        "iTunes视频格式 (*.m4v)|*.m4v|",
        "MP3音频格式 (*.mp3)|*.mp3|",
        "CD音频格式 (*.cda)|*.cda|",
        "WMA微软音频格式 (*.wma)|*.wma|",
        "WAVE音频格式 (*.wav)|*.wav|",
        "REAL音频格式 (*.ra;*.ram)|*.ra;*.ram|",
        "MP4音频格式 (*.m4a;*.mp4)|*.m4a;*.mp4|",
        "AAC高级音频格式 (*.aac)|*.aac|",
        "AC3音频格式 (*.ac3)|*.ac3|",
        "Monkey音频格式 (*.ape;*.cue)|*.ape;*.cue|",
        "Flac无损压缩音频格式\u3000(*.flac)|*.flac|",
        "MPEG音频编码格式(*.mpa)|*.mpa|",
        "MPEG 2音频编码格式(*.mp2)|*.mp2|",
        "OGG音频编码格式(*.ogg)|*.ogg|",
        "AIFF音频编码格式(*.aif; *.aiff)|*.aif; *.aiff|",
    };
    // The pieces are joined with no separator, so an entry split across two pieces becomes one
    // pattern list again: the first half ends with ";" and the second half goes on with "*.FLAC".
    QString text;
    for (const char* piece : pieces)
        text += QString::fromUtf8(piece);
    return text;
}

// Each description is paired with the part that follows it, and that part's patterns are joined
// with spaces inside parentheses.
QStringList qtNameFilters(const QString& filterText)
{
    QStringList filters;
    // For example, "A|*.a;*.b|" splits into "A", "*.a;*.b" and "". With i = 0 the test 1 < 3
    // holds, so one filter is made. With i = 2 the test 3 < 3 fails, so the trailing empty part is
    // never read as a description.
    const QStringList parts = filterText.split(QLatin1Char('|'));
    // Parts alternate description, patterns; the text ends with "|", leaving one empty part.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QStringList patterns;
        // SkipEmptyParts drops the empty piece after a trailing ";". Trimming handles lists
        // written with spaces, such as "*.aif; *.aiff".
        for (const QString& pattern : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            const QString trimmed = pattern.trimmed();
            // "*.*" means every file, also one without a dot in its name.
            if (!trimmed.isEmpty())
                patterns << (trimmed == QLatin1String("*.*") ? QStringLiteral("*") : trimmed);
        }
        // This keeps only the first of exact repeats, such as the second "*.m4v" in the video
        // lists. The match is case-sensitive, so "*.MKV" and "*.mkv" both stay.
        patterns.removeDuplicates();
        // For example, "A|*.*|" becomes "A (*)".
        filters << parts[i] + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
    }
    return filters;
}

} // namespace zemlo::list
