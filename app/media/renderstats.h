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

class QWidget;

// Which picture a pane painted: a decode channel numbers the pictures its play library delivers (1, 2, ...) and
// sets the number on the delivering thread while the channel's renderers draw it; a renderer keeps it with the
// converted picture and tells the paint observer when the pane paints that picture for the first time.
uint64_t CurrentPictureNumber();
class PictureNumberScope
{
public:
    explicit PictureNumberScope(uint64_t number);
    ~PictureNumberScope();
    PictureNumberScope(const PictureNumberScope &) = delete;
    PictureNumberScope &operator=(const PictureNumberScope &) = delete;

private:
    uint64_t m_before;
};

// Called on the GUI thread with the pane and the picture's number; null for none (the default).
using PaintObserver = void (*)(QWidget *pane, uint64_t picture);
void SetPaintObserver(PaintObserver observer);
PaintObserver CurrentPaintObserver();

#endif
