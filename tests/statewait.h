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

#define WAIT_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, StateWait::kMs)
#define WAIT_VERIFY2(expr, messageExpression) QTRY_VERIFY2_WITH_TIMEOUT(expr, messageExpression, StateWait::kMs)
#define WAIT_COMPARE(actual, expected) QTRY_COMPARE_WITH_TIMEOUT(actual, expected, StateWait::kMs)

#endif
