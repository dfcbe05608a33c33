/*
 * Copies what the source says about itself into the output context: tags, chapters and track
 * dispositions, each only when the options ask for it. It fills the context before open() writes
 * the header, and it works through streams_, so only streams added before the call get their tags
 * and dispositions. Chapters are shifted so that the output's time starts at the source's start.
 */
#include "media/transcode/mux.h"

#include <algorithm>

// What the source says about itself, kept in the output.

namespace zemlo::media::transcoding {

void Muxer::keepSourceDescription(const AVFormatContext& source, int64_t sourceStartUs, bool keepMetadata,
                                  bool allStreams)
{
    if (keepMetadata)
        this->keepMetadata(source, sourceStartUs);
    if (allStreams)
        keepDispositions();
}

void Muxer::keepMetadata(const AVFormatContext& source, int64_t sourceStartUs)
{
    AVFormatContext* oc = out_.get();
    const AVDictionaryEntry* tag = nullptr;
    // An empty key with AV_DICT_IGNORE_SUFFIX matches every entry; passing the last tag back
    // continues from it.
    while ((tag = av_dict_get(source.metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
        if (isKeptContainerTag(tag->key))
            av_dict_set(&oc->metadata, tag->key, tag->value, 0);
    }
    for (const Kept& kept : streams_) {
        tag = nullptr;
        while ((tag = av_dict_get(kept.source->metadata, "", tag, AV_DICT_IGNORE_SUFFIX))) {
            if (isKeptStreamTag(tag->key))
                av_dict_set(&kept.out->metadata, tag->key, tag->value, 0);
        }
    }
    keepChapters(source, sourceStartUs);
}

// Chapters keep their place in the output's time, which starts at the source's start.
void Muxer::keepChapters(const AVFormatContext& source, int64_t sourceStartUs)
{
    AVFormatContext* oc = out_.get();
    for (unsigned i = 0; i < source.nb_chapters; ++i) {
        const AVChapter* in = source.chapters[i];
        // With a source start of 2000000 us and a 1/1000 time base, the offset is 2000: a chapter
        // from 1000 to 5000 becomes 0 to 3000, and one ending at or before 2000 is dropped.
        const int64_t offset = av_rescale_q(sourceStartUs, AV_TIME_BASE_Q, in->time_base);
        const int64_t end = in->end - offset;
        if (end <= 0)
            continue;
        auto* chapter = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        // When memory runs out, copying stops, and the chapters already added stay.
        if (!chapter)
            return;
        chapter->id = in->id;
        chapter->time_base = in->time_base;
        chapter->start = std::max<int64_t>(0, in->start - offset);
        chapter->end = end;
        av_dict_copy(&chapter->metadata, in->metadata, 0);
        auto** grown = static_cast<AVChapter**>(
            av_realloc_array(oc->chapters, size_t(oc->nb_chapters) + 1, sizeof(AVChapter*)));
        // On failure the old array is still valid, so only the new chapter is freed.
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
void Muxer::keepDispositions()
{
    static constexpr int kKept = AV_DISPOSITION_DEFAULT | AV_DISPOSITION_DUB | AV_DISPOSITION_ORIGINAL |
                                 AV_DISPOSITION_COMMENT | AV_DISPOSITION_LYRICS | AV_DISPOSITION_KARAOKE |
                                 AV_DISPOSITION_FORCED | AV_DISPOSITION_HEARING_IMPAIRED |
                                 AV_DISPOSITION_VISUAL_IMPAIRED;
    bool audioDefault = false;
    AVStream* mainSound = nullptr;
    for (const Kept& kept : streams_) {
        if (kept.role == StreamRole::MainSound)
            mainSound = kept.out;
        // Video streams are skipped, so their dispositions stay as they were set.
        if (kept.source->codecpar->codec_type == AVMEDIA_TYPE_VIDEO)
            continue;
        // Only the flags in kKept are carried over, so the source's other disposition flags are
        // not kept.
        kept.out->disposition = kept.source->disposition & kKept;
        if (kept.source->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && (kept.out->disposition & AV_DISPOSITION_DEFAULT))
            audioDefault = true;
    }
    // Players start with the default track: the best one, unless the source named another.
    if (!audioDefault && mainSound)
        mainSound->disposition |= AV_DISPOSITION_DEFAULT;
}

} // namespace zemlo::media::transcoding
