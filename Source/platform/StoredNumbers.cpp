#include "platform/StoredNumbers.h"

#include <algorithm>
#include <charconv>
#include <limits>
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

/** Of a decimal number from_chars found beyond a double's range: whether it lies above the
    largest double rather than below the smallest. Its magnitude's order is where its first
    digit other than 0 stands against the point, moved by the exponent. */
bool liesAboveTheRange (std::string_view number) noexcept
{
    if (! number.empty() && number[0] == '-')
        number.remove_prefix (1);

    long long order = 0;
    bool pointSeen = false, significantSeen = false;
    size_t at = 0;

    for (; at < number.size() && (isDigit (number[at]) || number[at] == '.'); ++at)
    {
        if (number[at] == '.')
            pointSeen = true;
        else if (! significantSeen && number[at] != '0')
            significantSeen = true;
        else if (! significantSeen && pointSeen)
            --order;

        if (significantSeen && ! pointSeen)
            ++order;
    }

    if (at < number.size() && (number[at] == 'e' || number[at] == 'E'))
    {
        ++at;
        const auto negative = at < number.size() && number[at] == '-';

        if (at < number.size() && (number[at] == '-' || number[at] == '+'))
            ++at;

        long long exponent = 0;

        // Far beyond any double's exponent, the count stops growing.
        for (; at < number.size() && isDigit (number[at]); ++at)
            exponent = std::min (exponent * 10 + (number[at] - '0'), 1000000000LL);

        order += negative ? -exponent : exponent;
    }

    return order > 0;
}

/** The double the whole text names; infinite beyond a double's range and zero below it. Nothing
    when the text is more or less than a number. */
std::optional<double> readWhole (std::string_view text)
{
    double value = 0.0;
    const auto* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars (text.data(), end, value);

    if (stop != end || text.empty())
        return std::nullopt;

    if (error == std::errc::result_out_of_range)
    {
        const auto negative = text[0] == '-';

        if (liesAboveTheRange (text))
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();

        return negative ? -0.0 : 0.0;
    }

    if (error != std::errc())
        return std::nullopt;

    return value;
}

/** The text with its decimal separator made a point, when it is a number that printf wrote in a
    locale whose separator is a comma or U+066B: an optional minus, digits, the separator, digits
    and an optional exponent, nothing else. Empty otherwise. */
std::string withPointForLocaleSeparator (std::string_view text)
{
    std::string result;
    size_t at = 0;

    if (at < text.size() && text[at] == '-')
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

std::optional<double> parseStoredNumber (const juce::String& text)
{
    const auto trimmed = text.trim();
    std::string_view view (trimmed.toRawUTF8(), trimmed.getNumBytesAsUTF8());

    // from_chars takes no plus sign; a number with one is still a number.
    if (view.size() > 1 && view[0] == '+' && view[1] != '-' && view[1] != '+')
        view.remove_prefix (1);

    if (const auto exact = readWhole (view))
        return exact;

    if (const auto pointed = withPointForLocaleSeparator (view); ! pointed.empty())
        return readWhole (pointed);

    return std::nullopt;
}
} // namespace tanvo::platform
