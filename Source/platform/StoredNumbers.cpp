#include "platform/StoredNumbers.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

namespace tanvo::platform
{
namespace
{
bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

/** How many digits start the text. */
size_t countDigits (std::string_view text) noexcept
{
    size_t n = 0;

    while (n < text.size() && isDigit (text[n]))
        ++n;

    return n;
}

/** The double the whole text names, read exactly; nothing when the text is more or less than a
    number or names one beyond a double's range. */
std::optional<double> readWhole (std::string_view text)
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value);

    if (error != std::errc() || stop != end)
        return std::nullopt;

    return value;
}

/** The text with its decimal separator made a point, when it is a number that printf wrote in a
    locale whose separator is a comma or U+066B: an optional sign, digits, the separator, digits
    and an optional exponent, nothing else. Empty otherwise. */
std::string withPointForLocaleSeparator (std::string_view text)
{
    std::string result;
    size_t at = 0;

    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;

    const auto whole = countDigits (text.substr (at));

    if (whole == 0)
        return {};

    at += whole;
    const auto rest = text.substr (at);
    size_t separator = 0;

    if (rest.substr (0, 1) == ",")
        separator = 1;
    else if (rest.substr (0, 2) == "\xd9\xab")
        separator = 2;
    else
        return {};

    const auto fraction = countDigits (rest.substr (separator));

    if (fraction == 0)
        return {};

    auto tail = rest.substr (separator + fraction);

    if (! tail.empty())
    {
        if (tail[0] != 'e' && tail[0] != 'E')
            return {};

        auto exponent = tail.substr (1);

        if (! exponent.empty() && (exponent[0] == '-' || exponent[0] == '+'))
            exponent.remove_prefix (1);

        if (exponent.empty() || countDigits (exponent) != exponent.size())
            return {};
    }

    result.assign (text.substr (0, at));
    result += '.';
    result.append (rest.substr (separator));
    return result;
}
} // namespace

juce::String formatStoredNumber (double value)
{
    char text[32];
    const auto written = std::to_chars (text, text + sizeof (text), value);
    return juce::String (text, (size_t) (written.ptr - text));
}

double parseStoredNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    const std::string_view view (trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8());

    // JUCE's reader keeps only so many digits, counting the zeros after the point among them.
    if (const auto exact = readWhole (view))
        return *exact;

    if (const auto pointed = withPointForLocaleSeparator (view); ! pointed.empty())
    {
        if (const auto exact = readWhole (pointed))
            return *exact;

        return juce::String (pointed).getDoubleValue();
    }

    return text.getDoubleValue();
}
} // namespace tanvo::platform
