/*
 * Hands out the first of Capacity slots whose isFree check passes, copying the given options into
 * IO1 and OO1, and records each slot's state by writing FreeMarker, FullMarker or DeletedMarker
 * into that slot's AudioLanguage.
 */
#include "list/slot_pool.h"

namespace zemlo::list {

SlotPool::SlotPool()
{
    ResetTaskSlots();
}

void SlotPool::ResetTaskSlots()
{
    for (auto& output : OO1)
        output.AudioLanguage = FreeMarker;
}

int SlotPool::claim(const media::TInputOptions& input, const media::TOutputOptions& output)
{
    for (int i = 0; i < Capacity; ++i) {
        if (!isFree(i))
            continue;
        IO1[i] = input;
        OO1[i] = output;
        OO1[i].AudioLanguage = FullMarker;
        return i;
    }
    return -1;
}

bool SlotPool::release(int index)
{
    // An index outside 0..Capacity-1 is refused with false.
    if (index < 0 || index >= Capacity)
        return false;
    OO1[index].AudioLanguage = DeletedMarker;
    return true;
}

int SlotPool::freeCount() const
{
    int count = 0;
    for (int i = 0; i < Capacity; ++i)
        count += isFree(i) ? 1 : 0;
    return count;
}

} // namespace zemlo::list
