// Collects what Spruce's stream path prints while an OutputCapture lives.
#pragma once

#include "spruceoutput.h"

#include <QStringList>

class OutputCapture
{
public:
    OutputCapture();
    ~OutputCapture();
    // Texts of one channel, in the order printed.
    QStringList texts(SpruceChannel channel) const;
    void clear();
};
