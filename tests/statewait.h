#ifndef STATEWAIT_H
#define STATEWAIT_H

// The one bound every test waits for a state with: generous enough for the slowest machine the suite runs on
// (a clean CI clone beside dozens of busy loops), so a wait only ever ends early on the state itself. What must
// be fast is never checked by this bound: it is compared with a figure measured beside it in the same run, or
// goes to a bench.
#include <QtTest>

namespace StateWait {
constexpr int kMs = 120000;
}

// A wait that fails ends at the bound and says what failed. (Qt's QTRY_*_WITH_TIMEOUT, failing, waits twice its
// time-out again to tell how long would have done: 360 s in all, past a test's time-out, which then ends the test
// with no word of the check and its children left running.)
#define STATEWAIT_LOOP(expr) QTRY_LOOP_IMPL((expr), StateWait::kMs, 50)
#define WAIT_VERIFY(expr)                                                                                          \
    do {                                                                                                           \
        STATEWAIT_LOOP(expr)                                                                                       \
        QVERIFY(expr);                                                                                             \
    } while (false)
#define WAIT_VERIFY2(expr, messageExpression)                                                                      \
    do {                                                                                                           \
        STATEWAIT_LOOP(expr)                                                                                       \
        QVERIFY2(expr, messageExpression);                                                                         \
    } while (false)
#define WAIT_COMPARE(actual, expected)                                                                             \
    do {                                                                                                           \
        STATEWAIT_LOOP((actual) == (expected))                                                                     \
        QCOMPARE(actual, expected);                                                                                \
    } while (false)

#endif
