#include "rvf/blue_noise.h"

#include <cmath>
#include <vector>

namespace rvf {

namespace {

constexpr int kSide = kBlueNoiseSide;
constexpr int kCells = kSide * kSide;
// Ulichney's spread for void-and-cluster; cells further than the reach add
// nothing that changes a choice.
constexpr double kSigma = 1.5;
constexpr int kReach = 6;

// How crowded each cell's neighbourhood is with dots, on the torus.
class Crowding {
public:
    Crowding()
    {
        for (int dy = -kReach; dy <= kReach; ++dy)
            for (int dx = -kReach; dx <= kReach; ++dx)
                m_kernel.push_back(static_cast<float>(std::exp(-(dx * dx + dy * dy) / (2 * kSigma * kSigma))));
    }
    void Toggle(int cell, bool on)
    {
        m_dot[static_cast<size_t>(cell)] = on;
        const float sign = on ? 1.0f : -1.0f;
        const int cx = cell % kSide, cy = cell / kSide;
        size_t k = 0;
        for (int dy = -kReach; dy <= kReach; ++dy)
            for (int dx = -kReach; dx <= kReach; ++dx, ++k) {
                const int x = (cx + dx + kSide) % kSide, y = (cy + dy + kSide) % kSide;
                m_energy[static_cast<size_t>(y * kSide + x)] += sign * m_kernel[k];
            }
    }
    bool Dot(int cell) const { return m_dot[static_cast<size_t>(cell)]; }
    // The dot in the tightest cluster, or the empty cell in the largest void.
    int Tightest() const { return Extreme(true); }
    int Emptiest() const { return Extreme(false); }

private:
    int Extreme(bool dots) const
    {
        int best = -1;
        for (int i = 0; i < kCells; ++i) {
            if (m_dot[static_cast<size_t>(i)] != dots)
                continue;
            const float e = m_energy[static_cast<size_t>(i)];
            if (best < 0 || (dots ? e > m_energy[static_cast<size_t>(best)] : e < m_energy[static_cast<size_t>(best)]))
                best = i;
        }
        return best;
    }
    std::vector<float> m_kernel;
    std::vector<float> m_energy = std::vector<float>(kCells, 0.0f);
    std::vector<bool> m_dot = std::vector<bool>(kCells, false);
};

std::array<uint16_t, kCells> MakeRanks()
{
    // A tenth of the cells, scattered by a fixed sequence, then moved from
    // clusters into voids until none is left to move.
    Crowding start;
    uint32_t state = 12345;
    int dots = 0;
    while (dots < kCells / 10) {
        state = state * 1664525u + 1013904223u;
        const int cell = static_cast<int>((state >> 8) % kCells);
        if (!start.Dot(cell)) {
            start.Toggle(cell, true);
            ++dots;
        }
    }
    for (int moves = 0; moves < kCells; ++moves) {
        const int cluster = start.Tightest();
        start.Toggle(cluster, false);
        const int hole = start.Emptiest();
        start.Toggle(hole, true);
        if (hole == cluster)
            break;
    }
    std::array<uint16_t, kCells> ranks{};
    Crowding fewer = start;
    for (int left = dots; left > 0; --left) {
        const int cluster = fewer.Tightest();
        fewer.Toggle(cluster, false);
        ranks[static_cast<size_t>(cluster)] = static_cast<uint16_t>(left - 1);
    }
    Crowding more = start;
    for (int placed = dots; placed < kCells; ++placed) {
        const int hole = more.Emptiest();
        more.Toggle(hole, true);
        ranks[static_cast<size_t>(hole)] = static_cast<uint16_t>(placed);
    }
    return ranks;
}

}  // namespace

const std::array<uint16_t, kBlueNoiseSide * kBlueNoiseSide>& BlueNoiseRanks()
{
    static const std::array<uint16_t, kCells> ranks = MakeRanks();
    return ranks;
}

}  // namespace rvf
