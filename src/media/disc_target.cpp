/*
 * Fills a DiscTarget with fixed numbers for each disc type, and picks PAL or NTSC either as
 * configured or from the source's frame rate. discTarget first sets the norm's frame rate and GOP,
 * then the switch fills in the rest. Fields a case leaves alone keep the struct's defaults of 0 or
 * false.
 */
#include "media/disc_target.h"

#include <cmath>
#include <cstdio>

namespace zemlo::media {

DiscTarget discTarget(TOptionTargetType type, TvNorm norm)
{
    const bool pal = norm == TvNorm::Pal;
    DiscTarget t;
    t.width = 0;
    // Both GOPs come to about 0.6 s: 15 / 25 = 0.6, and 18 / 29.97 ≈ 0.6.
    t.frameRate = pal ? AVRational{25, 1} : AVRational{30000, 1001};
    t.gopSize = pal ? 15 : 18;
    // ttIgnore leaves only the frame rate and GOP set, with an empty muxer name.
    switch (type) {
    case TOptionTargetType::ttVCD:
        t.muxer = "vcd";
        t.videoEncoder = "mpeg1video";
        t.audioEncoder = "mp2";
        t.width = 352;
        t.height = pal ? 288 : 240;
        // The average, maximum and minimum video rates are all equal here, so VCD video is
        // constant bitrate.
        t.videoBitrate = 1150000;
        t.videoMaxRate = 1150000;
        t.videoMinRate = 1150000;
        t.videoBufSize = 327680;
        t.audioBitrate = 224000;
        t.audioSampleRate = 44100;
        t.audioChannels = 2;
        t.packetSize = 2324;
        t.muxRate = 1411200;
        t.muxPreload = 0.44;
        break;
    case TOptionTargetType::ttSVCD:
        t.muxer = "svcd";
        t.videoEncoder = "mpeg2video";
        t.audioEncoder = "mp2";
        t.width = 480;
        t.height = pal ? 576 : 480;
        t.videoBitrate = 2040000;
        t.videoMaxRate = 2516000;
        t.videoBufSize = 1835008;
        t.audioBitrate = 224000;
        t.audioSampleRate = 44100;
        t.packetSize = 2324;
        t.forceYuv420p = true;
        t.scanOffset = true;
        break;
    case TOptionTargetType::ttDVD:
        t.muxer = "dvd";
        t.videoEncoder = "mpeg2video";
        t.audioEncoder = "ac3";
        t.width = 720;
        t.height = pal ? 576 : 480;
        t.videoBitrate = 6000000;
        t.videoMaxRate = 9000000;
        t.videoBufSize = 1835008;
        t.audioBitrate = 448000;
        t.audioSampleRate = 48000;
        t.packetSize = 2048;
        t.muxRate = 10080000;
        t.forceYuv420p = true;
        break;
    case TOptionTargetType::ttIgnore:
        break;
    }
    return t;
}

TvNorm normFromFrameRate(AVRational rate, std::string* why)
{
    // A zero or negative numerator or denominator is taken as no rate.
    if (rate.num > 0 && rate.den > 0) {
        const double fps = av_q2d(rate);
        // The tolerance is 0.01 fps. For example, a stored 29.97 is within 0.00003 of 30000/1001
        // and counts as NTSC.
        auto near = [fps](double v) { return std::fabs(fps - v) < 0.01; };
        if (near(25) || near(50))
            return TvNorm::Pal;
        if (near(30000.0 / 1001) || near(24000.0 / 1001) || near(24) || near(30) ||
            near(60000.0 / 1001) || near(60))
            return TvNorm::Ntsc;
        // A rate such as 15 fps matches neither list, so it falls back to PAL and the log sentence
        // is written.
        if (why) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "The source's frame rate %.3f does not tell PAL from NTSC; using PAL.", fps);
            *why = text;
        }
        return TvNorm::Pal;
    }
    if (why)
        *why = "The source has no video frame rate to tell PAL from NTSC; using PAL.";
    return TvNorm::Pal;
}

TvNorm resolveNorm(TOptionNormType type, AVRational sourceRate, std::string* why)
{
    switch (type) {
    case TOptionNormType::ntPAL:
        return TvNorm::Pal;
    case TOptionNormType::ntNTSC:
        return TvNorm::Ntsc;
    case TOptionNormType::ntAuto:
        break;
    }
    // Only ntAuto reaches this point, so *why is written only when the norm was guessed.
    return normFromFrameRate(sourceRate, why);
}

} // namespace zemlo::media
