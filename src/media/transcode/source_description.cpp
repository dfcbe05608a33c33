#include "media/transcode/conversion.h"

// What the source says about itself, kept in the output.

namespace zemlo::media::transcoding {

void Transcoder::keepSourceDescription()
{
    if (!outCtx_)
        return;
    if (out_.KeepMetadata)
        keepMetadata();
    if (out_.AllStreams)
        keepDispositions();
}

void Transcoder::keepMetadata()
{
    AVFormatContext* oc = outCtx_.get();
    const AVDictionaryEntry* tag = nullptr;
    while ((tag = av_dict_get(in_->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        if (isKeptContainerTag(tag->key))
            av_dict_set(&oc->metadata, tag->key, tag->value, 0);
    }
    for (const auto& [in, out] : keptStreams()) {
        tag = nullptr;
        while ((tag = av_dict_get(in->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
            if (isKeptStreamTag(tag->key))
                av_dict_set(&out->metadata, tag->key, tag->value, 0);
        }
    }
    keepChapters();
}

// Chapters keep their place in the output's time, which starts at the source's start.
void Transcoder::keepChapters()
{
    AVFormatContext* oc = outCtx_.get();
    for (unsigned i = 0; i < in_->nb_chapters; ++i) {
        const AVChapter* in = in_->chapters[i];
        const int64_t offset = av_rescale_q(startUs_, AV_TIME_BASE_Q, in->time_base);
        const int64_t end = in->end - offset;
        if (end <= 0)
            continue;
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!chapter)
            return;
        chapter->id = in->id;
        chapter->time_base = in->time_base;
        chapter->start = std::max<int64_t>(0, in->start - offset);
        chapter->end = end;
        av_dict_copy(&chapter->metadata, in->metadata, 0);
        auto** grown = static_cast<AVChapter**>(
            av_realloc_array(oc->chapters, size_t(oc->nb_chapters) + 1, sizeof(AVChapter*)));
        if (!grown) {
            av_dict_free(&chapter->metadata);
            av_free(chapter);
            return;
        }
        oc->chapters = grown;
        oc->chapters[oc->nb_chapters++] = chapter;
    }
}

// Which track is the main one and which are for the hearing impaired, commentary and so on.
void Transcoder::keepDispositions()
{
    static constexpr int kKept = AV_DISPOSITION_DEFAULT | AV_DISPOSITION_DUB | AV_DISPOSITION_ORIGINAL |
                                 AV_DISPOSITION_COMMENT | AV_DISPOSITION_LYRICS | AV_DISPOSITION_KARAOKE |
                                 AV_DISPOSITION_FORCED | AV_DISPOSITION_HEARING_IMPAIRED |
                                 AV_DISPOSITION_VISUAL_IMPAIRED;
    bool audioDefault = false;
    for (const auto& [in, out] : keptStreams()) {
        if (in->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            continue;
        out->disposition = in->disposition & kKept;
        if (in->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && (out->disposition & AV_DISPOSITION_DEFAULT))
            audioDefault = true;
    }
    // Players start with the default track: the best one, unless the source named another.
    if (!audioDefault && audio_.outStream)
        audio_.outStream->disposition |= AV_DISPOSITION_DEFAULT;
}

// Every output stream with the source stream it is made from.
std::vector<std::pair<const AVStream*, AVStream*>> Transcoder::keptStreams() const
{
    std::vector<std::pair<const AVStream*, AVStream*>> streams;
    for (const StreamPath* path : {&video_, &audio_}) {
        if (path->inStream && path->outStream)
            streams.emplace_back(path->inStream, path->outStream);
    }
    for (const auto& extra : moreAudio_) {
        if (extra->path.outStream)
            streams.emplace_back(extra->path.inStream, extra->path.outStream);
    }
    for (const auto& subtitle : subtitles_) {
        if (subtitle->outStream)
            streams.emplace_back(subtitle->inStream, subtitle->outStream);
    }
    return streams;
}

} // namespace zemlo::media::transcoding
