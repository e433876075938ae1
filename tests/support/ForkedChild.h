#pragma once

#include <functional>
#include <string>

namespace tanvo::test
{
/** Runs the work in a forked copy of this process and returns the text it returned, so that a
    work that hangs fails the test instead of stopping the run: after timeoutMilliseconds the
    child is killed and the result is "timed out"; a child that crashes gives "no answer". Nothing the work changes reaches this process. */
std::string runInForkedChild (const std::function<std::string()>& work, int timeoutMilliseconds);
} // namespace tanvo::test
