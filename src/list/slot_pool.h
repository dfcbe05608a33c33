#pragma once
// The list's 501 option slots: one for each row, held as long as the row is in the list. Nothing is
// stored in a slot (a row's settings live in its job), so a slot is free again the moment its row
// is removed, however the rows were added, moved or removed before.

#include "jobs/job_list.h"

namespace zemlo::list {

class SlotPool {
public:
    static constexpr int Capacity = 501;
    // Shown when an add finds every slot taken.
    static constexpr const char* NoFreeSlotText = "没有空闲的设置位置，清空转换列表后可以继续添加。";

    explicit SlotPool(const jobs::JobList& jobs) : jobs_(jobs) {}

    int freeCount() const { return jobs_.size() < Capacity ? Capacity - jobs_.size() : 0; }
    bool hasFree() const { return freeCount() > 0; }

private:
    const jobs::JobList& jobs_;
};

} // namespace zemlo::list
