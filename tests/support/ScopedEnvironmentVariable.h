/*
 * Remembers a variable's value when built and puts it back when destroyed, so scopes on the same
 * name must end in reverse order.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace tanvo::test
{
/** Sets (or, with nullopt, removes) an environment variable of this process for a scope. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (std::string variableName, const std::optional<std::string>& value)
        : name (std::move (variableName))
    {
        // Copied, because getenv's pointer may not outlive the change below. A variable that did
        // not exist leaves this empty, and the destructor then removes it instead of setting it to
        // empty text.
        if (const char* old = std::getenv (name.c_str()))
            previous = std::string (old);

        if (value.has_value())
            setenv (name.c_str(), value->c_str(), 1);
        else
            unsetenv (name.c_str());
    }

    ~ScopedEnvironmentVariable()
    {
        if (previous.has_value())
            setenv (name.c_str(), previous->c_str(), 1);
        else
            unsetenv (name.c_str());
    }

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};
} // namespace tanvo::test
