// How many conversions and decoder threads the CPUs this process may use
// make room for: under taskset or in a container of one CPU, -j auto still
// runs one conversion, and conversions running at once share the CPUs
// instead of each starting threads for all of them.
#include "gst/decoding_plan.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <vector>

namespace {

using gstmovlark::ThreadGain;

// Confines the calling thread (which sched_getaffinity(0) reads) to the
// first `count` CPUs it may use now, and gives the old set back after.
class AffinityOf {
public:
    AffinityOf() { sched_getaffinity(0, sizeof m_old, &m_old); }
    ~AffinityOf()
    {
        sched_setaffinity(0, sizeof m_old, &m_old);
        gstmovlark::SetJobsAtOnce(1);
    }
    std::vector<int> Usable() const
    {
        std::vector<int> cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_old))
                cpus.push_back(cpu);
        return cpus;
    }
    bool Confine(const std::vector<int>& cpus, size_t count) const
    {
        cpu_set_t set;
        CPU_ZERO(&set);
        for (size_t i = 0; i < count; ++i)
            CPU_SET(cpus[i], &set);
        return sched_setaffinity(0, sizeof set, &set) == 0;
    }

private:
    cpu_set_t m_old;
};

TEST(DecodingPlan, FitsJobsAndThreadsToTheCpusThisProcessMayUse)
{
    AffinityOf affinity;
    const std::vector<int> usable = affinity.Usable();
    ASSERT_FALSE(usable.empty());
    struct Case {
        size_t cpus;
        int jobsThatFit;
        int reducedThreads;  // of a decoder at a reduced size, one job
        int scalingThreads;  // of an H.264 or H.265 decoder, one job
        int vp9Threads;
        int otherThreads;  // of the other codecs at full size
    } cases[] = {
        {1, 1, 1, 1, 1, 1},
        // A reduced decode on two CPUs gains nothing from a second thread.
        // Frame threads that wait on one another: one more than the CPUs.
        {2, 2, 1, 3, 3, 2},
        {3, 3, 3, 4, 4, 3},
        {8, 8, 4, 8, 8, 4},
        {12, 12, 4, 12, 8, 4},
    };
    for (const Case& c : cases) {
        if (c.cpus > usable.size())
            continue;
        ASSERT_TRUE(affinity.Confine(usable, c.cpus));
        gstmovlark::SetJobsAtOnce(1);
        EXPECT_EQ(gstmovlark::UsableCpus(), static_cast<int>(c.cpus));
        EXPECT_EQ(gstmovlark::JobsThatFit(), c.jobsThatFit) << c.cpus << " CPUs";
        EXPECT_EQ(gstmovlark::DecoderThreads(ThreadGain::kUpToFour, true), c.reducedThreads) << c.cpus << " CPUs";
        EXPECT_EQ(gstmovlark::DecoderThreads(ThreadGain::kEveryThread, false), c.scalingThreads) << c.cpus << " CPUs";
        EXPECT_EQ(gstmovlark::DecoderThreads(ThreadGain::kUpToEight, false), c.vp9Threads) << c.cpus << " CPUs";
        EXPECT_EQ(gstmovlark::DecoderThreads(ThreadGain::kUpToFour, false), c.otherThreads) << c.cpus << " CPUs";
        // As many conversions as CPUs (or more): one thread each.
        gstmovlark::SetJobsAtOnce(static_cast<int>(c.cpus) + 1);
        EXPECT_EQ(gstmovlark::CpusForEachJob(), 1);
        for (ThreadGain gain : {ThreadGain::kEveryThread, ThreadGain::kUpToEight, ThreadGain::kUpToFour})
            EXPECT_EQ(gstmovlark::DecoderThreads(gain, false), 1) << c.cpus << " CPUs";
    }
}

}  // namespace
