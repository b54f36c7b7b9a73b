#ifndef STARTSTEP_H
#define STARTSTEP_H

// One long step of the start: a loop whose length grows with the stored devices or panes (reading the device
// list's records, building a device tree or model, announcing the logins, reopening the panes). It looks at the
// termination request before every item, so that a signal never waits for the rest of the loop, and tells in the
// debug output when it begins and how far it got when a signal cut it short (and how many items the loop still asked
// for after that, none when it stops on the answer).
//
//     CStartStep step("the live device tree", count);
//     for (...; step.Next(); ...)
//         ...
//     if (step.CutShort())
//         ... what was cut short is not kept or saved ...
class CStartStep
{
public:
    // `what` (a text that outlives the step) names the step; `items` is how many it is to do, 0 when not known.
    explicit CStartStep(const char *what, int items = 0);
    // Takes the step a test asks to hold out of the environment (first thing in main, before any thread runs).
    static void TakeTestHold();
    // What else ends the start (the display gone): looked at with the request before every item, from any thread;
    // once true, taken for the request (CTerminationSignals::RequestWithoutSignal), so that the start stops as for a
    // signal, and whoever set the check ends the program.
    static void SetEndCheck(bool (*ends)());
    ~CStartStep();
    CStartStep(const CStartStep &) = delete;
    CStartStep &operator=(const CStartStep &) = delete;

    // Whether the step goes on with its next item: false once a termination signal has come, and from then on.
    bool Next();
    // Whether a termination signal ended the step before its last item.
    bool CutShort() const { return m_cutShort; }

private:
    const char *m_what;
    int m_items;
    int m_done = 0;
    // Items asked for once the step had said no: a loop that goes on after its step was cut short.
    int m_askedAfter = 0;
    bool m_cutShort = false;
};

#endif
