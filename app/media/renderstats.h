#ifndef RENDERSTATS_H
#define RENDERSTATS_H

#include <atomic>
#include <cstdint>

// Process-wide counts of the pane renderers, read by the render benchmark and the tests.
struct RenderStats
{
    std::atomic<uint64_t> delivered{0};  // pictures the play libraries handed to decode channels
    std::atomic<uint64_t> converted{0};  // pictures converted for a pane
    std::atomic<uint64_t> painted{0};    // converted pictures painted by their pane
    std::atomic<uint64_t> replaced{0};   // converted pictures replaced by a newer one before their pane painted them
    std::atomic<uint64_t> skipped{0};    // pictures not converted: hidden, minimised or sizeless pane
};

RenderStats &GlobalRenderStats();

#endif
