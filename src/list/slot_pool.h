#pragma once
// The 501 option slots kept beside the conversion list. Slot i is the pair IO1[i], OO1[i]; its state
// lives in OO1[i].AudioLanguage. Slots are claimed in add order and never compacted: a released slot
// stays "DELETED" until the whole pool is reset.

#include "media/records.h"

#include <array>
#include <string>

namespace zemlo::list {

class SlotPool {
public:
    static constexpr int Capacity = 501;
    static constexpr const char* FreeMarker = "kong";
    static constexpr const char* FullMarker = "Full";
    static constexpr const char* DeletedMarker = "DELETED";

    SlotPool(); // every slot free

    // Marks all slots free; the records themselves are left as they are.
    void ResetTaskSlots();

    // Copies the records into the lowest free slot and marks it "Full". Returns the slot index, or -1
    // when no slot is free (the records are then not stored anywhere).
    int claim(const media::TInputOptions& input, const media::TOutputOptions& output);

    // Marks slot `index` "DELETED"; its records stay. Returns false for an index outside the pool.
    bool release(int index);

    const std::string& marker(int index) const { return OO1.at(index).AudioLanguage; }
    bool isFree(int index) const { return marker(index) == FreeMarker; }
    int freeCount() const;

    std::array<media::TInputOptions, Capacity> IO1;
    std::array<media::TOutputOptions, Capacity> OO1;
};

} // namespace zemlo::list
